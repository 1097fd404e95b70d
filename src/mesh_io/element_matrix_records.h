// Records of the element-matrix scratch streams: int32 element number, int32
// value count m, float64 values[m]; each (sub)stream ends with an int32 -1.
#pragma once

#include <cstddef>
#include <vector>

struct _FFILE;

// Reads the next record of a (sub)stream into values (room for capacity).
// Returns 1 with *number and *m set, 0 at the closing -1. A stream that ends
// inside a record or before its -1, a negative or oversized count and a number
// outside 1..max_number stop the run with a message naming the file.
int read_element_matrix_record(_FFILE *file, int *number, int *m, double *values, int capacity, int max_number);

// The same records read through a buffer of its own (a few large reads in
// place of three calls per record), for streams read whole in file order.
// At the closing -1, and when the reader goes, the file's position is put
// back just after the last record taken, so that a sub-stream that follows
// reads on from there.
class ElementMatrixRecordReader {
 public:
  explicit ElementMatrixRecordReader(_FFILE *file) : file_(file), buffer_(kBufferBytes) {}
  ~ElementMatrixRecordReader() { give_back(); }
  ElementMatrixRecordReader(const ElementMatrixRecordReader &) = delete;
  ElementMatrixRecordReader &operator=(const ElementMatrixRecordReader &) = delete;

  // As read_element_matrix_record, with the same checks and messages.
  int next(int *number, int *m, double *values, int capacity, int max_number);

 private:
  static constexpr size_t kBufferBytes = size_t{1} << 20;
  // At least `bytes` unread bytes in the buffer; false when the file ends first.
  bool have(size_t bytes);
  void give_back();

  _FFILE *file_;
  std::vector<char> buffer_;
  size_t first_ = 0, end_ = 0;  // unread bytes [first_, end_)
};
