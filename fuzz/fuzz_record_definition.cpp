// The record-definition reader on any bytes, and the definition it reads
// put to work: written again and read back, and used as the layout of
// `cvrec dump` and `load` on a record of its length.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "record_json.h"
#include "records/record_definitions.h"
#include "tool_support.h"

namespace {

using cv::fuzz::Fail;

bool SameFields(const cv::RecordDefinition& a, const cv::RecordDefinition& b) {
  if (a.name != b.name || a.version != b.version || a.fields.size() != b.fields.size()) return false;
  for (size_t i = 0; i < a.fields.size(); ++i) {
    const cv::DefinitionField& x = a.fields[i];
    const cv::DefinitionField& y = b.fields[i];
    if (x.number != y.number || x.name != y.name || x.type != y.type || x.subtype != y.subtype ||
        x.size != y.size || x.decimals != y.decimals || x.offset != y.offset ||
        x.engine_type != y.engine_type) {
      return false;
    }
  }
  return true;
}

// The layout `cvrec` makes of a definition (record_json.cpp).
cvrec::ToolLayout LayoutOf(const cv::RecordDefinition& definition) {
  cvrec::ToolLayout layout;
  layout.name = definition.name;
  for (const cv::DefinitionField& f : definition.fields) {
    cvrec::ToolField t;
    // The definition's names are any bytes; JSON member names must be text.
    t.name = "f" + std::to_string(f.number);
    t.offset = f.offset;
    t.size = f.size;
    t.decimals = f.decimals;
    switch (f.type) {
      case cv::DefFieldType::kInteger:
        t.kind = f.size == 2 ? cvrec::FieldKind::kInteger : cvrec::FieldKind::kText;
        break;
      case cv::DefFieldType::kDecimal: t.kind = cvrec::FieldKind::kPacked; break;
      default: t.kind = cvrec::FieldKind::kText; break;
    }
    layout.fields.push_back(t);
  }
  return layout;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::fuzz::QuietRecordLayer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<cv::RecordDefinition> definition = cv::ReadRecordDefinition(bytes);
  if (!definition) return 0;
  const int length = definition->RecordLength();
  if (definition->name.size() > 255 || definition->version.size() != 4) return 0;

  // Written again, it reads back field for field.
  const std::string encoded = cv::EncodeRecordDefinition(*definition);
  const std::optional<cv::RecordDefinition> again = cv::ReadRecordDefinition(encoded);
  if (!again || !SameFields(*definition, *again)) Fail("a definition does not survive being written");

  // A record of the definition's length, made of the input's bytes, as a
  // JSON line and back.
  // Records of the suite are far shorter; longer ones only slow the fuzzer.
  if (length <= 0 || length > 4096) return 0;
  const cvrec::ToolLayout layout = LayoutOf(*definition);
  if (!cvrec::RecordCodec::Fits(layout, length)) Fail("a definition's fields lie beyond its length");
  std::string record;
  while (record.size() < static_cast<size_t>(length)) record += bytes;
  record.resize(static_cast<size_t>(length));
  const cvrec::RecordCodec codec(&layout, length, false);
  try {
    const nlohmann::ordered_json line = codec.ToJson(record);
    const std::string back = codec.FromJson(nlohmann::json::parse(line.dump()));
    if (back.size() != record.size()) Fail("a record comes back from JSON with another length");
  } catch (const cvrec::ToolError&) {
    // Overlapping fields may not write back; the codec says so.
  }
  return 0;
}
