// Sparsity profiles: row lists to compressed rows, the on-file record and
// the position lookups.
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "dofs/profile_lists.h"
#include "core/blocked_read_write.h"
#include "core/linked_list.h"
#include "test_support.h"

namespace {

// Unpacks the compressed rows. Row i lies at row_head_pointers[i] up to but not including
// row_head_pointers[i + 1], so there are n + 1 heads and an empty row has two equal ones. Heads
// count from 0 while the columns in index are numbered from 1.
std::vector<std::vector<int>> rows_of(const _MATRIX_PROFILE *p) {
  std::vector<std::vector<int>> rows(p->n);
  for (int i = 0; i < p->n; i++)
    for (int k = p->row_head_pointers[i]; k < p->row_head_pointers[i + 1]; k++) rows[i].push_back(p->index[k]);
  return rows;
}

// Lists {2: [1], 3: [1, 2]} of the small example, as a profile of the type.
_MATRIX_PROFILE *small_profile(int type) {
  _MATRIX_PROFILE *p = create_matrix_profile(3);
  // The type decides which part of each row is stored, so it has to be set before
  // set_profile_index builds the rows.
  p->type = type;
  _LINKED_LIST_INT *lists = begin_profile_lists(3);
  _CONNECTION_VECTOR *c = create_connection_vector(1);
  for (int v : {1, 2, 3}) append_connection(c, v);
  // Each number is paired with the smaller ones: 2 with 1, and 3 with 1 and 2. The diagonal is not
  // in the lists; set_profile_index adds it for types 1 and 2.
  symmetric_put_numbers_in_list(c, lists);
  set_profile_index(p, lists);
  free_connection_vector(&c);
  // The profile holds its own copy of the rows by now, so it outlives the lists.
  end_profile_lists(&lists);
  return p;
}

TEST(MatrixProfile, SmallExampleByType) {
  struct Case {
    int type;
    int count;
    std::vector<std::vector<int>> rows;
  } cases[] = {
      {2, 9, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
      {1, 6, {{1}, {1, 2}, {1, 2, 3}}},
      {0, 3, {{}, {1}, {1, 2}}},
  };
  // For three fully connected numbers, type 2 stores the whole 3 x 3 square (9), type 1 the lower
  // triangle with the diagonal (6) and type 0 the lower triangle without it (3).
  for (const Case &c : cases) {
    _MATRIX_PROFILE *p = small_profile(c.type);
    EXPECT_EQ(p->count, c.count) << "type " << c.type;
    EXPECT_EQ(rows_of(p), c.rows) << "type " << c.type;
    for (int i = 0; i < 3; i++) EXPECT_EQ(p->no_elements_in_rows[i], (int)c.rows[i].size());
    free_matrix_profile(&p);
    EXPECT_EQ(p, nullptr);
  }
}

TEST(MatrixProfile, EqualNumbersAreNeverPairedAndEmptyRowsHoldTheDiagonal) {
  _MATRIX_PROFILE *p = create_matrix_profile(4);
  p->type = 1;
  _LINKED_LIST_INT *lists = begin_profile_lists(4);
  _CONNECTION_VECTOR *c = create_connection_vector(2);
  for (int v : {3, 3, 1, 3}) append_connection(c, v);  // grows past its capacity
  EXPECT_EQ(c->count, 4);
  EXPECT_GE(c->capacity, 4);
  symmetric_put_numbers_in_list(c, lists);
  set_profile_index(p, lists);
  // Only 3 and 1 differ, so row 3 gains column 1, once in spite of the three 3s. Rows 2 and 4 have
  // no connection and hold just their diagonal.
  EXPECT_EQ(rows_of(p), (std::vector<std::vector<int>>{{1}, {2}, {1, 3}, {4}}));
  free_connection_vector(&c);
  end_profile_lists(&lists);
  free_matrix_profile(&p);
}

TEST(MatrixProfile, RectangularListsHoldNoDiagonal) {
  _MATRIX_PROFILE *p = create_matrix_profile(3);
  p->type = 0;
  _LINKED_LIST_INT *lists = begin_profile_lists(3);
  _CONNECTION_VECTOR *r = create_connection_vector(4), *c = create_connection_vector(4);
  append_connection(r, 3);
  // Column 5 lies beyond the three rows, which is allowed here because rows and columns are
  // numbered independently.
  append_connection(c, 2);
  append_connection(c, 5);
  put_numbers_in_list(r, c, lists);
  set_profile_index(p, lists);
  EXPECT_EQ(rows_of(p), (std::vector<std::vector<int>>{{}, {}, {2, 5}}));
  EXPECT_EQ(p->row_head_pointers[0], p->row_head_pointers[1]);
  // The first two rows are empty, so row 3 starts at 0 and column 5 is its second entry, at
  // position 1.
  EXPECT_EQ(location_in_general_matrix(3, 5, p->row_head_pointers, p->index), 1);
  EXPECT_EXIT(location_in_general_matrix(3, 3, p->row_head_pointers, p->index), testing::ExitedWithCode(1),
              "Location error in source matrix i=3, j=3");
  free_connection_vector(&r);
  free_connection_vector(&c);
  end_profile_lists(&lists);
  free_matrix_profile(&p);
}

TEST(MatrixProfile, VariableTypesSelectTheConnections) {
  _VARIABLE v[3] = {{1.0, 7, A_EDGE}, {0.5, 9, A_EDGE_GIVEN}, {1.0, 4, A_EDGE}};
  _POTENTIAL p{3, v, nullptr, 0, 0, nullptr, nullptr};
  _CONNECTION_VECTOR *c = create_connection_vector(1);
  // Entry 9 is of type A_EDGE_GIVEN and is left out, while 7 and 4 keep the order of the list.
  add_connection(&p, A_EDGE, c);
  // An edge without a potential is passed as null and adds no connection.
  add_connection(nullptr, A_EDGE, c);
  ASSERT_EQ(c->count, 2);
  EXPECT_EQ(c->v[0], 7);
  EXPECT_EQ(c->v[1], 4);
  free_connection_vector(&c);
}

TEST(MatrixProfile, LocationInEitherOrder) {
  _MATRIX_PROFILE *p = small_profile(1);
  EXPECT_EQ(location_in_symmetric_matrix(3, 2, p->row_head_pointers, p->index),
            location_in_symmetric_matrix(2, 3, p->row_head_pointers, p->index));
  // The larger number is taken as the row. Rows 1 and 2 hold 1 + 2 entries, so row 3 starts at 3,
  // and column 2 is its second entry, at 4.
  EXPECT_EQ(location_in_symmetric_matrix(2, 3, p->row_head_pointers, p->index), 4);
  free_matrix_profile(&p);
  _MATRIX_PROFILE *q = create_matrix_profile(2);
  q->type = 1;
  _LINKED_LIST_INT *lists = begin_profile_lists(2);
  // With nothing put in the lists the rows are {1} and {2}, so the pair 1, 2 has no place and the
  // lookup has to stop.
  set_profile_index(q, lists);
  end_profile_lists(&lists);
  EXPECT_EXIT(location_in_symmetric_matrix(1, 2, q->row_head_pointers, q->index), testing::ExitedWithCode(1),
              "Location error in matrix i=1, j=2");
  free_matrix_profile(&q);
}

TEST(MatrixProfile, RecordReadsBackAndSkips) {
  qvtest::RunDirectory run;
  _MATRIX_PROFILE *p = small_profile(1);
  _FFILE *f = ffile_create("profile_record", FFILE_BINARY);
  ffile_open(f, "w");
  write_matrix_profile(f, p);
  double values[6] = {1, 2, 3, 4, 5, 6};
  // One value per stored entry follows the profile, which gives the skip below a known landing
  // point.
  blocked_write(values, sizeof(double), 6, f);
  ffile_close(f);
  ffile_open(f, "r");
  _MATRIX_PROFILE *q = read_matrix_profile(f, nullptr);
  EXPECT_EQ(q->n, 3);
  EXPECT_EQ(q->count, 6);
  EXPECT_EQ(rows_of(q), rows_of(p));
  // The entry counts per row are not restored by the read. They stay null until a call such as the
  // one further down derives them.
  EXPECT_EQ(q->no_elements_in_rows, nullptr);
  blocked_rewind(f);
  // After the rewind, the skip must pass the whole profile record. If it were off by any bytes,
  // the next read would not give 1.0.
  skip_system_matrix_profile(f);
  double first = 0;
  blocked_read(&first, sizeof(double), 1, f);
  EXPECT_EQ(first, 1.0);
  ffile_close(f);
  set_numbers_elements_in_rows_without_diagonal(q);
  // Row 3 holds columns 1, 2 and 3, which makes 2 without the diagonal.
  EXPECT_EQ(q->no_elements_in_rows[2], 2);
  free_matrix_profile(&q);
  free_matrix_profile(&p);
}

TEST(MatrixProfile, ShortRecordStopsNamingTheFile) {
  qvtest::RunDirectory run;
  _MATRIX_PROFILE *p = small_profile(1);
  _FFILE *f = ffile_create("cut_profile", FFILE_BINARY);
  ffile_open(f, "w");
  write_matrix_profile(f, p);
  ffile_close(f);
  std::string path = run.path("cut_profile");
  std::string bytes = qvtest::read_text(path);
  // Dropping 4 bytes cuts the end of the record, so the read has to fail inside it and name the
  // file.
  qvtest::write_text(path, bytes.substr(0, bytes.size() - 4));
  ffile_open(f, "r");
  EXPECT_EXIT(read_matrix_profile(f, nullptr), testing::ExitedWithCode(1), "cut_profile");
  ffile_close(f);
  free_matrix_profile(&p);
}

TEST(MatrixProfile, ZeroBasedGuardShiftsBackOnLeavingTheScope) {
  int index[3] = {1, 2, 3};
  {
    // The guard lowers each column by 1 for as long as it lives, and its destructor raises them
    // again. The inner braces are there to end its life before the last check.
    ZeroBasedColumns guard(index, 3);
    EXPECT_EQ(index[0], 0);
  }
  EXPECT_EQ(index[2], 3);
}

}  // namespace
