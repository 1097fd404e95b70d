/*
 * Takes element-matrix records from a stream, either one at a time straight from the file or
 * through a large buffer. Both ways apply the same tests in the same order: the element number
 * first, since a closing -1 has no count behind it, then the count, then the values. In the
 * buffered reader next() asks have() for bytes and moves first_ on only once a record is complete,
 * and give_back() sets the file position to the first byte not taken.
 */
#include "mesh_io/element_matrix_records.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/blocked_read_write.h"
#include "core/exit.h"
#include "core/files.h"

// The count is tested against capacity before the values are read, so values is not overrun.
// *number and *m stay unchanged at the closing -1.
int read_element_matrix_record(_FFILE *file, int *number, int *m, double *values, int capacity, int max_number) {
  int32_t head[2];
  if (blocked_read(head, sizeof(int32_t), 1, file) <= 0) {
    error_message("*** Error: element-matrix file %s ends before its closing record. Job stops.\n", file->name);
    EXIT(1);
  }
  if (head[0] == -1) return 0;
  if (blocked_read(head + 1, sizeof(int32_t), 1, file) <= 0 || head[0] < 1 ||
      head[0] > max_number || head[1] < 0 || head[1] > capacity) {
    error_message("*** Error: bad record (element %d, %d values) in element-matrix file %s. Job stops.\n", head[0],
                  head[1], file->name);
    EXIT(1);
  }
  if (head[1] > 0 &&
      blocked_read(values, sizeof(double), (unsigned long)head[1], file) <= 0) {
    error_message("*** Error: element-matrix file %s ends inside the record of element %d. Job stops.\n", file->name,
                  head[0]);
    EXIT(1);
  }
  *number = head[0];
  *m = head[1];
  return 1;
}

// Tops the buffer up until `bytes` unread bytes lie at first_. Each fread asks for the whole free
// room, so the file position usually runs ahead of the records taken.
bool ElementMatrixRecordReader::have(size_t bytes) {
  if (end_ - first_ >= bytes) return true;
  if (first_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + first_, end_ - first_);
    end_ -= first_;
    first_ = 0;
  }
  // A record longer than the buffer makes it grow; the unread bytes are already at the front.
  if (buffer_.size() < bytes) buffer_.resize(bytes);
  while (end_ < bytes) {
    const size_t got = fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_->fp);
    end_ += got;
    if (got == 0) {
      if (ferror(file_->fp)) {
        error_message("**** Error in blocked_read: file %s cannot be read ****\n", file_->name);
        EXIT(1);
      }
      return false;
    }
  }
  return true;
}

// With 100 bytes buffered and 36 taken, the file moves back by 64. Emptying the buffer afterwards
// makes a second call, as from the destructor, do nothing.
void ElementMatrixRecordReader::give_back() {
  if (end_ > first_ && file_->fp != nullptr) fseek(file_->fp, -static_cast<long>(end_ - first_), SEEK_CUR);
  first_ = end_ = 0;
}

int ElementMatrixRecordReader::next(int *number, int *m, double *values, int capacity, int max_number) {
  int32_t head[2];
  // Four bytes are asked for first because the closing -1 may be the last thing in the file.
  if (!have(sizeof(int32_t))) {
    error_message("*** Error: element-matrix file %s ends before its closing record. Job stops.\n", file_->name);
    EXIT(1);
  }
  std::memcpy(head, buffer_.data() + first_, sizeof(int32_t));
  if (head[0] == -1) {
    first_ += sizeof(int32_t);
    give_back();
    return 0;
  }
  if (!have(2 * sizeof(int32_t))) {
    error_message("*** Error: element-matrix file %s ends before its closing record. Job stops.\n", file_->name);
    EXIT(1);
  }
  // have() may have moved the unread bytes to the front, so the head is copied again from the
  // present first_.
  std::memcpy(head, buffer_.data() + first_, 2 * sizeof(int32_t));
  if (head[0] < 1 || head[0] > max_number || head[1] < 0 || head[1] > capacity) {
    error_message("*** Error: bad record (element %d, %d values) in element-matrix file %s. Job stops.\n", head[0],
                  head[1], file_->name);
    EXIT(1);
  }
  const size_t bytes = static_cast<size_t>(head[1]) * sizeof(double);
  if (!have(2 * sizeof(int32_t) + bytes)) {
    error_message("*** Error: element-matrix file %s ends inside the record of element %d. Job stops.\n", file_->name,
                  head[0]);
    EXIT(1);
  }
  if (bytes > 0) std::memcpy(values, buffer_.data() + first_ + 2 * sizeof(int32_t), bytes);
  first_ += 2 * sizeof(int32_t) + bytes;
  *number = head[0];
  *m = head[1];
  return 1;
}
