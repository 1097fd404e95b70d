#include "core/blocked_read_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/binary_files_test_support.h"

namespace {

TEST_F(BinaryFiles, RoundTripInPiecesAndEndOfData) {
  std::vector<char> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  _FFILE *f = file_with("record", data);
  ffile_open(f, "r");
  std::vector<char> back(3000);
  EXPECT_EQ(blocked_read(back.data(), 3, 1000, f), 3000 - 2 * 1024);  // the last piece's count
  EXPECT_EQ(back, data);
  EXPECT_EQ(blocked_read(back.data(), 8, 0, f), -1);  // an empty record counts as read
  EXPECT_EQ(blocked_read(back.data(), 1, 1, f), 0);   // end of data
  blocked_rewind(f);
  int32_t first = 0;
  EXPECT_EQ(blocked_read(&first, 4, 1, f), 4);
  EXPECT_EQ(blocked_fseek(f, static_cast<unsigned long>(-4L), SEEK_CUR), 0);  // a negative offset
  EXPECT_EQ(ftell(f->fp), 0);
  EXPECT_EQ(blocked_fseek(f, 1024, SEEK_SET), 0);
  char c = 0;
  blocked_read(&c, 1, 1, f);
  EXPECT_EQ(c, data[1024]);
}

TEST_F(BinaryFiles, RecordCutShortStops) {
  struct Case {
    const char *name;
    size_t holds;
    const char *message;
  };
  // 1500 bytes: the third piece finds nothing; 2500: it gets 452 bytes.
  for (Case c : {Case{"short1500", 1500, "file short1500 ends inside a record \\(1500 of 3000 bytes read\\)"},
                 Case{"short2500", 2500, "file short2500 ends inside a record \\(2500 of 3000 bytes read\\)"},
                 Case{"short3", 3, "file short3 ends inside a record \\(3 of 8 bytes read\\)"}}) {
    _FFILE *f = file_with(c.name, std::vector<char>(c.holds, 1));
    ffile_open(f, "r");
    std::vector<char> buffer(3000);
    unsigned long want = c.holds == 3 ? 8 : 3000;
    EXPECT_EXIT(blocked_read(buffer.data(), 1, want, f), testing::ExitedWithCode(1), c.message) << c.name;
  }
}

TEST_F(BinaryFiles, ShortWriteStops) {
  _FFILE *f = file_with("readonly", std::vector<char>(10, 0));
  ffile_open(f, "r");
  std::vector<char> data(2000, 3);
  EXPECT_EXIT(blocked_write(data.data(), 1, data.size(), f), testing::ExitedWithCode(1),
              "file readonly: only 0 of 2000 bytes written");
}

// Short records are taken from and put into the stream's buffer directly;
// records of every length across the buffer's edges, a seek, and reading
// back what the same stream has just written (a switch from writing to
// reading) must give the bytes in file order.
TEST_F(BinaryFiles, ShortRecordsAcrossBufferEdgesAndSeeks) {
  std::vector<unsigned long> sizes;
  std::vector<char> bytes;
  for (unsigned long k = 0; bytes.size() < (700ul << 10); ++k) {
    const unsigned long n = k % 41 == 40 ? 5000 : 1 + (k * 7) % 23;  // mostly short, now and then a long one
    sizes.push_back(n);
    for (unsigned long i = 0; i < n; ++i) bytes.push_back(static_cast<char>((bytes.size() * 131) >> 3));
  }
  _FFILE *f = make("records");
  ffile_open(f, "w+");
  unsigned long at = 0;
  for (unsigned long n : sizes) {
    blocked_write(bytes.data() + at, 1, n, f);
    at += n;
  }
  blocked_rewind(f);  // the same stream turns to reading
  std::vector<char> back(bytes.size());
  at = 0;
  for (unsigned long n : sizes) {
    ASSERT_GT(blocked_read(back.data() + at, 1, n, f), 0) << at;
    at += n;
  }
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(blocked_read(back.data(), 1, 1, f), 0);
  ffile_close(f);
  // Read again by a fresh stream, seeking back and forth between the records.
  ffile_open(f, "r");
  for (long to : {131071L, 5L, 262143L, 131072L, 400000L, 0L}) {
    ASSERT_EQ(blocked_fseek(f, static_cast<unsigned long>(to), SEEK_SET), 0);
    char word[13];
    ASSERT_GT(blocked_read(word, 1, sizeof word, f), 0);
    for (unsigned long i = 0; i < sizeof word; ++i) EXPECT_EQ(word[i], bytes[static_cast<size_t>(to) + i]) << to;
  }
}

}  // namespace

