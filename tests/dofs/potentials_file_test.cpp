// The potentials map: its size, the round trip through the compact pools,
// and maps that do not fit the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/blocked_read_write.h"
#include "mesh_io/binary_check.h"
#include "dofs/potentials_file.h"
#include "mesh/unknowns_test_support.h"

namespace {

using namespace meshtest;

// Writes the lists of all edges, then all nodes, as one string, so that two states can be compared
// whole. A null list and a list without entries both print as "[ ]", and coefficients carry the
// stream's default six significant digits.
std::string lists_of(_MESHED_MODEL *m) {
  std::ostringstream s;
  auto one = [&](const _POTENTIAL *p) {
    s << "[";
    if (p)
      for (int i = 0; i < p->count; i++)
        s << " " << p->variables[i].type << "," << p->variables[i].no << "," << p->variables[i].coefficient;
    s << " ]";
  };
  for (int i = 0; i < m->no_edges; i++) one(m->edges[i].potential);
  for (int i = 0; i < m->no_nodes; i++) one(m->nodes[i].potential);
  return s.str();
}

// Prepares a mesh whose unknowns are numbered but whose potentials are still in the arenas; the
// tests call compress_potentials themselves. The tree is marked before define_unknowns numbers the
// unknowns. The destructor frees the compact pools before the base mesh is torn down.
struct MappedMesh : NumberedMesh {
  MappedMesh() {
    mark_tree_and_bn0(&model);
    total_no_unknowns = define_unknowns(field_sources);
  }
  ~MappedMesh() { free_potential_pools(); }
  std::string path() const { return run.path("potentials"); }
  void read_map() {
    ffile_open(ffile_potentials, "r");
    input_potentials(ffile_potentials);
    bin_end(ffile_potentials);
    ffile_close(ffile_potentials);
  }
};

TEST(PotentialsMap, SizeOfHeaderRecordsAndEntries) {
  MappedMesh mesh;
  // The sizes and offsets in these tests are worked out for five unknowns, so a change of the test
  // mesh stops here first.
  ASSERT_EQ(no_unknowns, 5);
  compress_potentials();
  // Header, one record per edge and per node, 16 bytes per entry, end tag.
  EXPECT_EQ(std::filesystem::file_size(mesh.path()), 20u + 12u * (20 + 12) + 16u * 5 + 4u);
  // Five lists with five entries in total, one entry per list.
  EXPECT_EQ(total_no_potentials, 5);
  EXPECT_EQ(total_no_variables, 5);
}

TEST(PotentialsMap, RoundTripRebuildsEveryListInTheCompactPools) {
  MappedMesh mesh;
  std::string before = lists_of(&mesh.model);
  compress_potentials();
  EXPECT_EQ(potentials_block_list, nullptr);  // the arenas are gone
  EXPECT_EQ(lists_of(&mesh.model), before);
  // Every list lies in the pools, in file order.
  int k = 0;
  for (int i = 0; i < mesh.model.no_edges; i++)
    if (_POTENTIAL *p = mesh.model.edges[i].potential) {
      EXPECT_EQ(p, &potential_pointers[k]);
      // One index serves both pools only because each list holds a single entry. With longer lists
      // the variable position would have to advance by the count of each list.
      EXPECT_EQ(p->variables, &variable_pointers[k]);
      k++;
    }
  EXPECT_EQ(k, 5);
  EXPECT_EQ(no_unknowns, 5);
  EXPECT_EQ(total_no_unknowns, 5);
}

TEST(PotentialsMap, UnknownRecordsArePassedOver) {
  MappedMesh mesh;
  compress_potentials();
  std::string bytes = qvtest::read_text(mesh.path());
  // A tag-8 record of two entries in front of the end tag: owner, count, 32 bytes.
  std::string record(4 * 3 + 32, '\0');
  // Three integers of 12 bytes (tag, owner, count) are followed by two entries of 16 bytes each,
  // 44 bytes in all. The entries stay zero because the reader has to step over them by the count
  // alone.
  int words[3] = {8, 77, 2};
  memcpy(&record[0], words, sizeof(words));
  // The end tag is the last 4 bytes, so inserting at size - 4 puts the record between the last
  // node record and the tag.
  bytes.insert(bytes.size() - 4, record);
  // The header counts no more lists: the passed-over record uses no pool space.
  qvtest::write_text(mesh.path(), bytes);
  std::string before = lists_of(&mesh.model);
  mesh.read_map();
  EXPECT_EQ(lists_of(&mesh.model), before);
}

// One way to spoil a map. An offset of 0 or more overwrites the 4 bytes there with the value, and
// -2 drops the last 4 bytes, which are the end tag.
struct MapCorruption {
  const char *name;
  long offset;  // -1: cut to `value` bytes
  int value;
  const char *message;
};

TEST(PotentialsMap, CutOrForeignMapsStop) {
  // The header is five integers, 20 bytes. The cases overwrite the total unknown count at 4, the
  // list count at 12 and the entry count at 16. Each record then starts with its tag, with the
  // owner's position 4 bytes in. The five entries all belong to edges, so the first node record
  // starts at 20 + 20 x 12 + 5 x 16 = 340 and its position is at 344. Positions count from 0, so
  // 20 is the first one past the 20 edges.
  const long first_record = 20;
  const MapCorruption cases[] = {
      {"empty", -1, 0, "potentials does not fit this run"},
      {"cut inside the edges", -1, 200, "potentials does not fit this run"},
      {"no end tag", -2, 0, "potentials does not fit this run"},
      {"list count beyond the file", 12, 1 << 26, "list count"},
      {"entry count beyond the file", 16, 1 << 26, "variable count"},
      {"total below the field unknowns", 4, 3, "total unknown count 3 is below"},
      {"edge position of the edge count", first_record + 4, 20, "Edge number 20 in file potentials is greater than no_edges 20"},
      {"negative node position", first_record + 20 * 12 + 5 * 16 + 4, -1, "Node number -1 in file potentials"},
      {"more entries than the header", 16, 2, "more than the"},
  };
  for (const MapCorruption &c : cases) {
    SCOPED_TRACE(c.name);
    MappedMesh mesh;
    // The map is written anew for each case, so one corruption does not carry over into the next.
    compress_potentials();
    std::string bytes = qvtest::read_text(mesh.path());
    if (c.offset == -1)
      bytes.resize(static_cast<size_t>(c.value));
    else if (c.offset == -2)
      bytes.resize(bytes.size() - 4);
    else
      memcpy(&bytes[static_cast<size_t>(c.offset)], &c.value, 4);
    qvtest::write_text(mesh.path(), bytes);
    EXPECT_EXIT(mesh.read_map(), testing::ExitedWithCode(1), c.message);
  }
}

TEST(PotentialsMap, EquationNumbersBeyondTheHeaderStop) {
  MappedMesh mesh;
  compress_potentials();
  std::string bytes = qvtest::read_text(mesh.path());
  // The first edge with a list: find its record and raise its number.
  long at = 20;
  // Advancing by 12 bytes is enough, because a record passed here has a count of 0 and so no
  // entries behind it. The loop stops with `at` on the first record that has some.
  for (int i = 0; i < 20; i++) {
    int n;
    memcpy(&n, &bytes[at + 8], 4);
    if (n > 0) break;
    at += 12;
  }
  int bad = 6;
  // The entry begins 12 bytes into the record and its number lies 4 bytes further on, hence 16.
  // The value 6 is one more than the five unknowns of the header.
  memcpy(&bytes[at + 16], &bad, 4);
  qvtest::write_text(mesh.path(), bytes);
  EXPECT_EXIT(mesh.read_map(), testing::ExitedWithCode(1), "equation number 6 is not in 1 .. 5");
}

TEST(PotentialsMap, SkipOfTheMapLeavesTheFirstByteAfterIt) {
  MappedMesh mesh;
  compress_potentials();
  ffile_open(ffile_potentials, "r");
  int unknowns = -1;
  EXPECT_EQ(file_solutions_skip(ffile_potentials, &unknowns), 5);
  EXPECT_EQ(unknowns, 5);
  // This file holds nothing but the map, so no bytes may remain. In the solutions file the header
  // would start at this point.
  EXPECT_EQ(bin_left(ffile_potentials), 0);
  bin_end(ffile_potentials);
  ffile_close(ffile_potentials);
}

}  // namespace
