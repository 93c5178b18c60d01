#include "pdf/pdf_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct ObjectDeleter {
  void operator()(CPDF_Object* object) const { CPDF_Object::Destroy(object); }
};
using ObjectPtr = std::unique_ptr<CPDF_Object, ObjectDeleter>;
using FunctionPtr = std::unique_ptr<CPDF_Function>;

// A stream holding the bytes, with the dictionary parsed from the text.
CPDF_Object* MakeStream(const std::string& dict_text, const std::string& data) {
  CPDF_Object* dict = ParseObject(dict_text);
  if (!dict || dict->GetType() != PDFOBJ_DICTIONARY) return dict;
  auto* bytes = static_cast<uint8_t*>(QX_Allocate(data.size() + 1, 0));
  std::memcpy(bytes, data.data(), data.size());
  return CPDF_StreamObject::Create(bytes, static_cast<uint32_t>(data.size()),
                                   static_cast<CPDF_DictObject*>(dict));
}

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::vector<float> Floats(const std::string& text) {
  std::vector<float> values;
  std::istringstream in(text);
  double v;
  while (in >> v) values.push_back(static_cast<float>(v));
  return values;
}

// Runs the function at the inputs; empty when the input count is refused.
std::vector<float> Evaluate(const CPDF_Function& function, const std::vector<float>& inputs,
                            float fill = -12345.0f) {
  std::vector<float> outputs(static_cast<size_t>(function.CountOutputs()) + 1, fill);
  int count = -1;
  if (!function.Compute(inputs.data(), static_cast<int>(inputs.size()), outputs.data(), count)) {
    return {};
  }
  EXPECT_EQ(count, function.CountOutputs());
  outputs.resize(static_cast<size_t>(count));
  return outputs;
}

FunctionPtr Load(const ObjectPtr& object) {
  return FunctionPtr(CPDF_Function::CreateFromObject(object.get()));
}

FunctionPtr LoadPS(const std::string& program, int inputs, int outputs) {
  std::string dict = "<< /FunctionType 4 /Domain [";
  for (int i = 0; i < inputs; ++i) dict += " -1000 1000";
  dict += " ] /Range [";
  for (int i = 0; i < outputs; ++i) dict += " -4294967296.0 4294967296.0";
  dict += " ] >>";
  ObjectPtr stream(MakeStream(dict, program));
  return Load(stream);
}

// A fixture line: hex stream data or "-", the object text, the inputs and the outputs.
std::vector<std::string> TabFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

// The function object of a fixture line: a dictionary, or a stream over the hex data.
CPDF_Object* CaseObject(const std::vector<std::string>& fields) {
  return fields[0] == "-" ? ParseObject(fields[1]) : MakeStream(fields[1], FromHex(fields[0]));
}

// Loads the function of every line of a fixture, evaluates it at the line's inputs and hands the
// outputs to check with the line and its fields.
template <typename Check>
void ForEachFixtureCase(const char* fixture, size_t at_least, Check check) {
  const std::vector<std::string> lines = FixtureLines(fixture);
  ASSERT_GT(lines.size(), at_least);
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = TabFields(line);
    ASSERT_EQ(fields.size(), 4u) << line;
    ObjectPtr object(CaseObject(fields));
    FunctionPtr function = Load(object);
    ASSERT_TRUE(function) << line;
    check(line, fields, Evaluate(*function, Floats(fields[2])));
  }
}

// Every case of the independent evaluator: all four types, every sample width.
TEST(PdfFunctionTest, MatchesIndependentEvaluator) {
  ForEachFixtureCase(
      "functions/cases.txt", 400u,
      [](const std::string& line, const std::vector<std::string>& fields,
         const std::vector<float>& got) {
        const std::vector<float> expected = Floats(fields[3]);
        ASSERT_EQ(got.size(), expected.size()) << line;
        for (size_t j = 0; j < expected.size(); ++j) {
          EXPECT_NEAR(got[j], expected[j], 1e-3 * std::max(1.0f, std::fabs(expected[j])))
              << line << " output " << j;
        }
      });
}

// Gray levels of axial shadings that ghostscript drew with each function.
TEST(PdfFunctionTest, MatchesGhostscriptShadings) {
  ForEachFixtureCase("functions/ghostscript.txt", 40u,
                     [](const std::string& line, const std::vector<std::string>& fields,
                        const std::vector<float>& got) {
                       ASSERT_EQ(got.size(), 1u) << line;
                       EXPECT_NEAR(got[0] * 255.0f, std::stof(fields[3]), 3.0f) << line;
                     });
}

TEST(PdfFunctionTest, ExponentialAndDomainClamp) {
  ObjectPtr dict(ParseObject("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>"));
  FunctionPtr function = Load(dict);
  ASSERT_TRUE(function);
  EXPECT_FLOAT_EQ(Evaluate(*function, {0.5f})[0], 0.25f);
  EXPECT_FLOAT_EQ(Evaluate(*function, {3.0f})[0], 1.0f);
  EXPECT_FLOAT_EQ(Evaluate(*function, {-2.0f})[0], 0.0f);
  // A loaded function is not loaded again.
  EXPECT_EQ(function->LoadFromObject(dict.get()), 0);
  EXPECT_FLOAT_EQ(Evaluate(*function, {0.5f})[0], 0.25f);
  // A wrong input count is refused and the count left alone.
  float out = 7;
  int count = 99;
  const float two[2] = {0, 0};
  EXPECT_EQ(function->Compute(two, 2, &out, count), 0);
  EXPECT_EQ(count, 99);
}

TEST(PdfFunctionTest, ExponentialWithRangeExtendsRangeWithZeros) {
  // Two inputs make twice the outputs; the added outputs are clamped to [0 0].
  ObjectPtr dict(
      ParseObject("<< /FunctionType 2 /Domain [0 1 0 1] /Range [-5 5] /C0 [1] /C1 [3] /N 1 >>"));
  FunctionPtr function = Load(dict);
  ASSERT_TRUE(function);
  EXPECT_EQ(function->CountOutputs(), 2);
  const std::vector<float> out = Evaluate(*function, {0.5f, 1.0f});
  EXPECT_FLOAT_EQ(out[0], 2.0f);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
}

TEST(PdfFunctionTest, StitchingBoundGoesToNextFunction) {
  ObjectPtr dict(
      ParseObject("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
                  "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >>"
                  "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >> ] >>"));
  FunctionPtr function = Load(dict);
  ASSERT_TRUE(function);
  EXPECT_FLOAT_EQ(Evaluate(*function, {0.5f})[0], 10.0f);
  EXPECT_FLOAT_EQ(Evaluate(*function, {0.4999f})[0], 0.0f);
  EXPECT_FLOAT_EQ(Evaluate(*function, {1.0f})[0], 20.0f);
}

TEST(PdfFunctionTest, SampledSizeOneScalesByEncodedInput) {
  // A one-entry table takes e times the sample, as the engine has always computed it.
  ObjectPtr stream(
      MakeStream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1] /BitsPerSample 8 >>",
                 std::string(1, '\xFF')));
  FunctionPtr function = Load(stream);
  ASSERT_TRUE(function);
  EXPECT_NEAR(Evaluate(*function, {0.25f})[0], 0.25f, 1e-6);
}

TEST(PdfFunctionTest, SampledDataOneBitShortFails) {
  // 3 x 2 samples of 12 bits with one output need 72 bits = 9 bytes.
  const std::string dict =
      "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [3 2] /BitsPerSample 12 >>";
  ObjectPtr full(MakeStream(dict, std::string(9, '\x10')));
  EXPECT_TRUE(Load(full));
  ObjectPtr shorter(MakeStream(dict, std::string(8, '\x10')));
  EXPECT_FALSE(Load(shorter));
  // 7 one-bit samples fit a byte exactly; 9 do not.
  ObjectPtr bits7(MakeStream(
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [7] /BitsPerSample 1 >>", "\xAA"));
  EXPECT_TRUE(Load(bits7));
  ObjectPtr bits9(MakeStream(
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [9] /BitsPerSample 1 >>", "\xAA"));
  EXPECT_FALSE(Load(bits9));
}

TEST(PdfFunctionTest, GetBits32ReadsMostSignificantFirst) {
  const uint8_t data[] = {0xA5, 0x3C, 0xFF, 0x00, 0x81};
  EXPECT_EQ(PDF_GetBits32(data, 0, 1), 1u);
  EXPECT_EQ(PDF_GetBits32(data, 1, 3), 0x2u);
  EXPECT_EQ(PDF_GetBits32(data, 4, 12), 0x53Cu);
  EXPECT_EQ(PDF_GetBits32(data, 0, 32), 0xA53CFF00u);
  EXPECT_EQ(PDF_GetBits32(data, 8, 32), 0x3CFF0081u);
}

// Loading refuses what it cannot hold; none of these may crash or allocate without bound.
TEST(PdfFunctionTest, HostileDictionariesFailCleanly) {
  struct Case {
    const char* dict;
    const char* data;  // null: a plain dictionary
  };
  const Case cases[] = {
      {"<< /FunctionType 1 /Domain [0 1] >>", nullptr},
      {"<< /FunctionType 2 /Domain [0] /N 1 >>", nullptr},
      {"<< /FunctionType 2 /N 1 >>", nullptr},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [] /N 1 >>", nullptr},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8 >>", nullptr},
      {"<< /FunctionType 0 /Domain [0 1] /Size [4] /BitsPerSample 8 >>", "abcd"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 0 >>", "abcd"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 33 >>", "abcd"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 >>", "abcd"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [-4] /BitsPerSample 8 >>", "abcd"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2147483647] /BitsPerSample 8 >>",
       "abcd"},
      // The product of sizes, bits and outputs wraps 32 bits in several ways.
      {"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [65536 65536] /BitsPerSample 1 >>",
       "abcd"},
      {"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [65536 65535] /BitsPerSample 2 >>",
       "abcd"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Size [1073741824] "
       "/BitsPerSample 1 >>",
       "abcd"},
      {"<< /FunctionType 0 /Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 "
       "1 "
       "0 1 0 1] /Range [0 1] /Size [2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2] /BitsPerSample 32 >>",
       "abcd"},
      {"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [4] /BitsPerSample 8 >>", "abcd"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>", nullptr},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] "
       "/Encode [0 1] >>",
       nullptr},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 7 >>] /Bounds [] "
       "/Encode [0 1] >>",
       nullptr},
      {"<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", nullptr},
      {"<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "dup }"},
      {"<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ dup"},
      {"<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", ""},
  };
  for (const Case& c : cases) {
    ObjectPtr object(c.data ? MakeStream(c.dict, c.data) : ParseObject(c.dict));
    ASSERT_TRUE(object) << c.dict;
    EXPECT_FALSE(Load(object)) << c.dict;
  }
  EXPECT_EQ(CPDF_Function::CreateFromObject(nullptr), nullptr);
  ObjectPtr number(ParseObject("2"));
  EXPECT_FALSE(Load(number));
}

// A Domain far longer than any sample table needs heap buffers and still evaluates.
TEST(PdfFunctionTest, ManyInputsUseHeapBuffers) {
  std::string domain, size;
  for (int i = 0; i < 20; ++i) {
    domain += " 0 1";
    size += " 1";
  }
  ObjectPtr stream(MakeStream("<< /FunctionType 0 /Domain [" + domain + "] /Range [0 1] /Size [" +
                                  size + "] /BitsPerSample 8 >>",
                              std::string(1, '\x80')));
  FunctionPtr function = Load(stream);
  ASSERT_TRUE(function);
  EXPECT_EQ(Evaluate(*function, std::vector<float>(20, 1.0f)).size(), 1u);
}

// Object tables whose functions refer to themselves or to each other.
class LoopLoader : public CPDF_ObjectLoader {
 public:
  explicit LoopLoader(std::map<uint32_t, std::string> texts) : texts_(std::move(texts)) {}
  CPDF_Object* ParseIndirectObject(CPDF_ObjectTable* table, uint32_t objnum,
                                   CPDF_ParseContext*) override {
    auto it = texts_.find(objnum);
    if (it == texts_.end()) return nullptr;
    CPDF_Object* object = ParseObject(it->second.substr(0, it->second.find('|')));
    // Every number after the bar becomes a reference in "Functions".
    std::istringstream refs(it->second.substr(it->second.find('|') + 1));
    CPDF_ArrayObject* functions = CPDF_Object::GetDict(object)->GetArray("Functions");
    uint32_t ref;
    while (refs >> ref) functions->Add(CPDF_RefObject::Create(table, ref));
    return object;
  }
  int IsFormStream(uint32_t, int* is_form) override {
    *is_form = 0;
    return 0;
  }

 private:
  std::map<uint32_t, std::string> texts_;
};

TEST(PdfFunctionTest, RecursiveStitchingFailsCleanly) {
  const std::string stitch =
      "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [] >>|";
  struct Case {
    std::map<uint32_t, std::string> objects;
  };
  const Case cases[] = {
      {{{1, stitch + "1"}}},
      {{{1, stitch + "2"}, {2, stitch + "1"}}},
      {{{1, stitch + "2"}, {2, stitch + "3"}, {3, stitch + "1"}}},
  };
  for (const Case& c : cases) {
    LoopLoader loader(c.objects);
    CPDF_ObjectTable table(&loader);
    CPDF_Object* top = table.Lookup(1, nullptr);
    ASSERT_TRUE(top);
    EXPECT_EQ(CPDF_Function::CreateFromObject(top), nullptr);
  }
  // A deep but finite chain still loads.
  std::map<uint32_t, std::string> chain;
  for (uint32_t i = 1; i < 10; ++i) chain[i] = stitch + std::to_string(i + 1);
  chain[10] = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [2] /N 1 >>|";
  LoopLoader loader(chain);
  CPDF_ObjectTable table(&loader);
  FunctionPtr function(CPDF_Function::CreateFromObject(table.Lookup(1, nullptr)));
  ASSERT_TRUE(function);
  EXPECT_FLOAT_EQ(Evaluate(*function, {0.25f})[0], 0.5f);
}

TEST(PdfFunctionTest, CalculatorStackEdges) {
  struct Case {
    const char* program;
    std::vector<float> inputs;
    int outputs;
    std::vector<float> expected;  // empty: too few values, outputs untouched before clamping
  };
  const std::string hundred_pushes = [] {
    std::string text = "{";
    for (int i = 0; i < 150; ++i) text += " " + std::to_string(i);
    return text + " }";
  }();
  const Case cases[] = {
      // Pops of an empty stack give 0.
      {"{ add add }", {1}, 1, {1}},
      {"{ pop pop pop 5 }", {1}, 1, {5}},
      {"{ exch }", {4}, 2, {4, 0}},
      // Pushes beyond 100 values are dropped.
      {hundred_pushes.c_str(), {0}, 1, {98}},
      {"{ 99 copy 1 }", {7}, 2, {7, 1}},
      // Unknown words become numbers, whatever their digits read as.
      {"{ pop frobnicate }", {3}, 1, {}},
      {"{ pop 1.5e }", {3}, 1, {}},
      // Operands outside what copy, index and roll accept leave the stack as it was.
      {"{ -1 copy }", {3}, 1, {3}},
      {"{ 200 copy }", {3}, 1, {3}},
      {"{ 5 index }", {3}, 1, {3}},
      {"{ -1 index }", {3}, 1, {3}},
      {"{ 5 1 roll }", {3}, 1, {3}},
      {"{ -2 1 roll }", {3}, 1, {3}},
      {"{ 1 2000000000 roll }", {3}, 1, {3}},
      // A zero or unrepresentable divisor or operand must not fault.
      {"{ 0 idiv }", {7}, 1, {0}},
      {"{ 0 mod }", {7}, 1, {0}},
      {"{ pop -2147483648 -1 idiv }", {0}, 1, {2147483648.0f}},
      {"{ pop -2147483648 -1 mod }", {0}, 1, {0}},
      {"{ pop 100000000000000000000.0 cvi }", {0}, 1, {2147483647.0f}},
      {"{ 40 bitshift }", {1}, 1, {0}},
      {"{ -40 bitshift }", {-8}, 1, {-1}},
      {"{ pop 0 0 div cvi }", {0}, 1, {0}},
      // if and ifelse without their procedures end the program.
      {"{ 1 if 9 }", {3}, 1, {}},
      {"{ { 1 } ifelse }", {1}, 1, {}},
      {"{ 1 { 2 } if }", {0}, 2, {0, 2}},
      // Comments are skipped, words after the program ignored.
      {"{ % note }\n 2 mul } trailing", {3}, 1, {6}},
      {"{ 1 2 3 3 1 roll }", {0}, 4, {0, 3, 1, 2}},
      {"{ 1 2 3 3 -1 roll }", {0}, 4, {0, 2, 3, 1}},
  };
  for (const Case& c : cases) {
    FunctionPtr function = LoadPS(c.program, static_cast<int>(c.inputs.size()), c.outputs);
    ASSERT_TRUE(function) << c.program;
    const std::vector<float> got = Evaluate(*function, c.inputs, 0.0f);
    ASSERT_EQ(got.size(), static_cast<size_t>(c.outputs)) << c.program;
    if (c.expected.empty()) {
      continue;
    }
    for (size_t j = 0; j < c.expected.size(); ++j) {
      EXPECT_FLOAT_EQ(got[j], c.expected[j]) << c.program << " output " << j;
    }
  }
}

TEST(PdfFunctionTest, CalculatorTooFewValuesLeavesOutputs) {
  FunctionPtr function = LoadPS("{ pop }", 1, 2);
  ASSERT_TRUE(function);
  EXPECT_EQ(Evaluate(*function, {0.5f}, 7.0f), (std::vector<float>{7.0f, 7.0f}));
}

TEST(PdfFunctionTest, CalculatorNestingIsBounded) {
  auto nested = [](int depth) {
    std::string text = "{ ";
    for (int i = 0; i < depth; ++i) text += "{ ";
    text += "1 ";
    for (int i = 0; i < depth; ++i) text += "} ";
    return text + "}";
  };
  FunctionPtr shallow = LoadPS(nested(20), 1, 1);
  ASSERT_TRUE(shallow);
  EXPECT_FLOAT_EQ(Evaluate(*shallow, {0.5f})[0], 0.5f);
  FunctionPtr nested_if = LoadPS("{ 1 { 1 { 1 { 4 } if } if } if }", 1, 2);
  ASSERT_TRUE(nested_if);
  EXPECT_FLOAT_EQ(Evaluate(*nested_if, {0.5f})[1], 4.0f);
  EXPECT_FALSE(LoadPS(nested(100000), 1, 1));
  EXPECT_FALSE(LoadPS(std::string(100000, '{'), 1, 1));
}

}  // namespace
