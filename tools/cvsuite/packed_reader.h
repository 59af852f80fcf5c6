// Packed amounts of a suite record read through the record layer's field
// descriptors, in hundredths (or whatever the field's decimals make them).
#ifndef TOOLS_CVSUITE_PACKED_READER_H
#define TOOLS_CVSUITE_PACKED_READER_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "records/field_info.h"
#include "records/file_structure.h"
#include "suite_layouts.h"

namespace cv::suite {

class PackedReader {
 public:
  explicit PackedReader(std::initializer_list<Field> fields) {
    int index = 0;
    for (const Field& f : fields) {
      fields_.push_back(structure_.AddPacDecField("amount" + std::to_string(index), index, kDisplayNumber,
                                                  f.decimals, f.position, f.size));
      ++index;
    }
  }
  // The amounts of `record` in field order, into `out` (one per field).
  void Read(const std::string& record, int64_t* out) {
    structure_.SetBuffer(record);
    structure_.UnpackFields();
    for (size_t i = 0; i < fields_.size(); ++i) out[i] = fields_[i]->GetAsScaled();
  }
  std::vector<int64_t> Read(const std::string& record) {
    std::vector<int64_t> out(fields_.size());
    Read(record, out.data());
    return out;
  }

 private:
  TCVFileStructure structure_;
  std::vector<TFieldInfo*> fields_;
};

}  // namespace cv::suite

#endif  // TOOLS_CVSUITE_PACKED_READER_H
