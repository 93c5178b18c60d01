/*
 * Loads and evaluates PDF functions that map a fixed number of input numbers to output numbers.
 * Create reads FunctionType, builds the matching subclass and calls LoadFromObject, which reads
 * the Domain and Range that all types share and then lets the subclass read its own keys through
 * InitFromObject; a failure at any step deletes the function and yields null. Compute clamps the
 * inputs to the domain, runs the subclass's Evaluate and clamps the results to the range.
 * Stitching functions build their pieces through Create with a nesting count one deeper, which
 * bounds how deep such chains can go.
 */
#include "pdf/pdf_function.h"

#include <cmath>
#include <cstring>

#include "base/geometry.h"
#include "base/number_text.h"

namespace {

// Chains of stitching functions deeper than this are refused, so that functions referring to each
// other cannot exhaust the stack.
constexpr int kMaxNesting = 32;
// Functions with up to this many inputs are evaluated with stack buffers; more inputs take a heap
// block on each call. Stitching functions pass work to a piece only when their input count is
// within this limit.
constexpr int kFixedInputs = 16;

// Returns null for a count of zero or less as well as for a failed allocation, so callers treat
// both as a load failure.
float* NewFloats(int count) {
  if (count <= 0) return nullptr;
  return static_cast<float*>(QX_AllocateArray(count, sizeof(float), QX_ALLOC_QUIET));
}

}  // namespace

// Maps x linearly from [xmin, xmax] onto [ymin, ymax], extrapolating outside it: x = 0.25 over [0,
// 1] onto [10, 20] gives 10 + 0.25 * 10 = 12.5.
float PDF_Interpolate(float x, float xmin, float xmax, float ymin, float ymax) {
  return static_cast<float>(ymin + (x - xmin) * (ymax - ymin) / (xmax - xmin));
}

// pos >> 3 picks the byte and 7 - (pos & 7) picks the bit in it, counting from the most
// significant. For the byte 0xB4 (10110100), offset 2 and count 3 read the bits 1, 1, 0, which
// gives 6.
uint32_t PDF_GetBits32(const uint8_t* data, uint32_t bit_offset, int bit_count) {
  uint32_t result = 0;
  uint32_t pos = bit_offset;
  for (int i = 0; i < bit_count; ++i, ++pos) {
    result = (result << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1u);
  }
  return result;
}

// The base class owns the domain and range arrays; the subclasses free their own tables.
CPDF_Function::~CPDF_Function() {
  QX_Free(domain_, 0);
  QX_Free(range_, 0);
}

CPDF_Function* CPDF_Function::CreateFromObject(const CPDF_Object* object) {
  // Public loads start at nesting 0; only stitching functions pass deeper levels.
  return Create(object, 0);
}

CPDF_Function* CPDF_Function::Create(const CPDF_Object* object, int nesting) {
  // The nesting count rises by one for each stitching level, so a chain that refers to itself is
  // refused after kMaxNesting levels.
  if (nesting > kMaxNesting) return nullptr;
  const CPDF_DictObject* dict = CPDF_Object::GetDirectDict(object);
  if (!dict) return nullptr;
  CPDF_Function* function = nullptr;
  // A missing FunctionType reads as 0 and selects the sampled type, which then fails unless the
  // object is a stream.
  switch (dict->GetInteger("FunctionType")) {
    case 0: function = new CPDF_SampledFunc(); break;
    case 2: function = new CPDF_ExpIntFunc(); break;
    case 3: function = new CPDF_StitchFunc(); break;
    case 4: function = new CPDF_PSFunc(); break;
    default: return nullptr;
  }
  if (!function) return nullptr;
  // This is set before loading because a stitching function's InitFromObject reads it when it
  // creates its pieces.
  function->nesting_ = nesting;
  if (!function->LoadFromObject(object)) {
    delete function;
    return nullptr;
  }
  return function;
}

int CPDF_Function::LoadFromObject(const CPDF_Object* object) {
  const CPDF_DictObject* dict = CPDF_Object::GetDirectDict(object);
  // A function is loaded once: its type's tables are not made to be replaced.
  if (!dict || domain_) return 0;
  CPDF_ArrayObject* domain = dict->GetArray("Domain");
  if (!domain || domain->GetCount() < 2) return 0;
  // An odd count drops the last number: five Domain numbers give two inputs.
  inputs_ = domain->GetCount() / 2;
  domain_ = NewFloats(inputs_ * 2);
  if (!domain_) return 0;
  for (int i = 0; i < inputs_ * 2; ++i) domain_[i] = domain->GetNumber(i);
  CPDF_ArrayObject* range = dict->GetArray("Range");
  if (range) {
    // Range is optional. Without it outputs_ stays 0, and each type may set or raise the count in
    // InitFromObject.
    outputs_ = range->GetCount() / 2;
    if (outputs_ > 0) {
      range_ = NewFloats(outputs_ * 2);
      if (!range_) return 0;
      for (int i = 0; i < outputs_ * 2; ++i) range_[i] = range->GetNumber(i);
    }
  }
  // Keeps the count that Range gave, because InitFromObject may change outputs_.
  const int range_outputs = outputs_;
  const int result = InitFromObject(object);
  if (range_ && outputs_ > range_outputs) {
    // The type raised the output count: the extra outputs are clamped to [0 0].
    if (outputs_ > 0x3FFFFFFF) return 0;
    float* wider = NewFloats(outputs_ * 2);
    if (!wider) return 0;
    std::memset(wider, 0, sizeof(float) * 2 * static_cast<size_t>(outputs_));
    // Only the pairs read from Range are copied; the pairs after them keep the zeros from the
    // memset.
    std::memcpy(wider, range_, sizeof(float) * 2 * static_cast<size_t>(range_outputs));
    QX_Free(range_, 0);
    range_ = wider;
  }
  return result;
}

int CPDF_Function::Compute(const float* inputs, int input_count, float* outputs,
                           int& out_count) const {
  // The input count must match the domain exactly; a wrong count fails without writing any output.
  if (input_count != inputs_) return 0;
  float fixed[kFixedInputs] = {};
  float* clamped = fixed;
  if (inputs_ > kFixedInputs) {
    clamped = NewFloats(inputs_);
    if (!clamped) return 0;
  }
  for (int i = 0; i < inputs_; ++i) {
    float x = inputs[i];
    // With the Domain [0 1], an input of 1.5 becomes 1 and an input of -2 becomes 0.
    if (x < domain_[i * 2]) x = domain_[i * 2];
    else if (x > domain_[i * 2 + 1]) x = domain_[i * 2 + 1];
    clamped[i] = x;
  }
  Evaluate(clamped, outputs);
  if (clamped != fixed) QX_Free(clamped, 0);
  // Without a Range the results from Evaluate are returned unclamped.
  if (range_) {
    for (int i = 0; i < outputs_; ++i) {
      if (outputs[i] < range_[i * 2]) outputs[i] = range_[i * 2];
      else if (outputs[i] > range_[i * 2 + 1]) outputs[i] = range_[i * 2 + 1];
    }
  }
  out_count = outputs_;
  return 1;
}

// ---- Type 0: sample table

CPDF_SampledFunc::~CPDF_SampledFunc() {
  QX_Free(encode_, 0);
  QX_Free(decode_, 0);
}

int CPDF_SampledFunc::InitFromObject(const CPDF_Object* object) {
  // The samples live in the stream data, so a plain dictionary cannot be a sampled function.
  if (!object || object->GetType() != PDFOBJ_STREAM) return 0;
  const CPDF_DictObject* dict = static_cast<const CPDF_StreamObject*>(object)->GetDict();
  CPDF_ArrayObject* size_array = dict->GetArray("Size");
  CPDF_ArrayObject* encode = dict->GetArray("Encode");
  CPDF_ArrayObject* decode = dict->GetArray("Decode");
  const int bits = dict->GetInteger("BitsPerSample");
  if (bits < 1 || bits > 32) return 0;
  bits_ = static_cast<uint32_t>(bits);
  // Gives the largest sample value: 8 bits shift by 24 to give 0xFF. The % 32 turns the 32-bit
  // case into a shift by 0, which gives 0xFFFFFFFF.
  sample_max_ = 0xFFFFFFFFu >> ((32 - bits) % 32);
  // The output count of this type comes only from Range, so a sampled function without Range fails
  // here.
  if (outputs_ <= 0) return 0;

  encode_ = static_cast<EncodeInfo*>(QX_AllocateArray(inputs_, sizeof(EncodeInfo), QX_ALLOC_QUIET));
  if (!encode_) return 0;
  uint64_t total = 1;
  for (int i = 0; i < inputs_; ++i) {
    // Without a Size array, a single Size integer serves the first input; any later input then
    // reads 0 and fails.
    const int size =
        size_array ? size_array->GetInteger(i) : (i == 0 ? dict->GetInteger("Size") : 0);
    // A negative or zero size leaves no sample to read.
    if (size <= 0) return 0;
    encode_[i].size = static_cast<uint32_t>(size);
    total *= encode_[i].size;
    // The running product of the sizes is checked after each input so that it stays within 32
    // bits.
    if (total > 0xFFFFFFFFu) return 0;
    if (encode) {
      encode_[i].encode_min = encode->GetNumber(i * 2);
      encode_[i].encode_max = encode->GetNumber(i * 2 + 1);
    } else {
      encode_[i].encode_min = 0;
      // The default Encode is [0 size-1]; a size of 1 gives [0 1].
      encode_[i].encode_max = size == 1 ? 1.0f : static_cast<float>(size - 1);
    }
  }
  total *= bits_;
  if (total > 0xFFFFFFFFu) return 0;
  total *= static_cast<uint64_t>(outputs_);
  // Total bits in the table: Size [2 3] with 8 bits and 3 outputs gives 6 * 8 * 3 = 144 bits, so
  // the stream must hold at least 18 bytes.
  if (total == 0 || total > 0xFFFFFFFFu) return 0;
  sample_bits_needed_ = static_cast<uint32_t>(total);

  samples_.Load(object, false, 0, false);
  // A stream shorter than the table is refused, so Evaluate never reads past the samples.
  if (static_cast<uint64_t>(samples_.GetSize()) * 8 < total) return 0;

  decode_ =
      static_cast<DecodeInfo*>(QX_AllocateArray(outputs_, sizeof(DecodeInfo), QX_ALLOC_QUIET));
  if (!decode_) return 0;
  for (int j = 0; j < outputs_; ++j) {
    if (decode) {
      decode_[j].decode_min = decode->GetNumber(j * 2);
      decode_[j].decode_max = decode->GetNumber(j * 2 + 1);
    } else {
      // Without Decode each output decodes over its Range pair.
      decode_[j].decode_min = range_[j * 2];
      decode_[j].decode_max = range_[j * 2 + 1];
    }
  }
  return 1;
}

int CPDF_SampledFunc::Evaluate(const float* inputs, float* outputs) const {
  float fixed_e[kFixedInputs];
  uint32_t fixed_index[kFixedInputs];
  uint32_t fixed_stride[kFixedInputs];
  float* e = fixed_e;
  uint32_t* index = fixed_index;
  uint32_t* stride = fixed_stride;
  void* block = nullptr;
  if (inputs_ > kFixedInputs) {
    // One allocation holds the three arrays of inputs_ entries each: floats first, then the
    // indices, then the strides.
    block = QX_AllocateArray(inputs_, sizeof(float) + 2 * sizeof(uint32_t), QX_ALLOC_QUIET);
    if (!block) return 0;
    e = static_cast<float*>(block);
    index = reinterpret_cast<uint32_t*>(e + inputs_);
    stride = index + inputs_;
  }
  // The load check keeps the table within 32 bits, so positions and strides cannot overflow.
  uint32_t position = 0;
  for (int i = 0; i < inputs_; ++i) {
    // e[i] is the input's position in the sample grid: the Domain [0 1] with the Encode [0 3]
    // turns 0.5 into 1.5, so index 1 is used.
    e[i] = PDF_Interpolate(inputs[i], domain_[i * 2], domain_[i * 2 + 1], encode_[i].encode_min,
                           encode_[i].encode_max);
    int v = PDF_TruncateToInt(e[i]);
    if (v < 0) v = 0;
    const uint32_t last = encode_[i].size - 1;
    index[i] = static_cast<uint32_t>(v) > last ? last : static_cast<uint32_t>(v);
    // The first input varies fastest. With Size [4 3], the strides are 1 and 4, and the indices
    // (2, 1) give position 6.
    stride[i] = i == 0 ? 1 : stride[i - 1] * encode_[i - 1].size;
    position += index[i] * stride[i];
  }
  const uint8_t* data = samples_.GetData();
  if (!data) {
    QX_Free(block, 0);
    return 0;
  }
  // The samples of all outputs are stored together for each grid point: position 5 with 8 bits and
  // 3 outputs starts at bit 120.
  const uint32_t bit_offset = position * bits_ * static_cast<uint32_t>(outputs_);
  for (int j = 0; j < outputs_; ++j) {
    const uint32_t base = PDF_GetBits32(data, bit_offset + static_cast<uint32_t>(j) * bits_, bits_);
    float value = static_cast<float>(base);
    for (int i = 0; i < inputs_; ++i) {
      // Adds the step toward the next sample along each input, weighted by the fractional part of
      // e[i]; an index at the last sample of its input adds nothing.
      if (index[i] < encode_[i].size - 1) {
        const uint32_t next = PDF_GetBits32(
            data, bit_offset + bits_ * (static_cast<uint32_t>(j) + stride[i] * outputs_), bits_);
        value += (e[i] - static_cast<float>(index[i])) *
                 (static_cast<float>(next) - static_cast<float>(base));
      } else if (index[i] == 0) {
        value = e[i] * static_cast<float>(base);
      }
    }
    // Scales the raw sample from [0, sample_max_] onto the output's Decode pair: with 8 bits, a
    // value of 255 gives decode_max.
    outputs[j] = PDF_Interpolate(value, 0, static_cast<float>(sample_max_), decode_[j].decode_min,
                                 decode_[j].decode_max);
  }
  QX_Free(block, 0);
  return 1;
}

// ---- Type 2: exponential interpolation

CPDF_ExpIntFunc::~CPDF_ExpIntFunc() {
  QX_Free(c0_, 0);
  QX_Free(c1_, 0);
}

int CPDF_ExpIntFunc::InitFromObject(const CPDF_Object* object) {
  const CPDF_DictObject* dict = CPDF_Object::GetDirectDict(object);
  CPDF_ArrayObject* c0 = dict->GetArray("C0");
  CPDF_ArrayObject* c1 = dict->GetArray("C1");
  base_outputs_ = outputs_;
  // The output count comes from Range when there is one, otherwise from the length of C0, and
  // otherwise it is 1.
  if (base_outputs_ == 0) base_outputs_ = c0 ? c0->GetCount() : 1;
  if (base_outputs_ <= 0) return 0;
  c0_ = NewFloats(base_outputs_);
  c1_ = NewFloats(base_outputs_);
  if (!c0_ || !c1_) return 0;
  for (int i = 0; i < base_outputs_; ++i) {
    // Missing entries default to C0 = 0 and C1 = 1, so a function with no arrays gives x to the
    // power N.
    c0_[i] = c0 && i < c0->GetCount() ? c0->GetNumber(i) : 0.0f;
    c1_[i] = c1 && i < c1->GetCount() ? c1->GetNumber(i) : 1.0f;
  }
  exponent_ = dict->GetNumber("N");
  // Each input gets its own group of base_outputs_ results, so the total output count is
  // base_outputs_ times inputs_.
  const int64_t outputs = static_cast<int64_t>(base_outputs_) * inputs_;
  if (outputs > 0x7FFFFFFF) return 0;
  outputs_ = static_cast<int32_t>(outputs);
  return 1;
}

int CPDF_ExpIntFunc::Evaluate(const float* inputs, float* outputs) const {
  for (int i = 0; i < inputs_; ++i) {
    // With N = 2, C0 [0] and C1 [1], an input of 0.5 gives 0.25.
    const float power = static_cast<float>(std::pow(inputs[i], exponent_));
    for (int j = 0; j < base_outputs_; ++j) {
      outputs[i * base_outputs_ + j] = c0_[j] + power * (c1_[j] - c0_[j]);
    }
  }
  return 1;
}

// ---- Type 3: stitching

CPDF_StitchFunc::~CPDF_StitchFunc() {
  // count_ counts only the pieces that were created, so a load that failed partway frees exactly
  // those.
  for (int i = 0; i < count_; ++i) delete functions_[i];
  QX_Free(functions_, 0);
  QX_Free(bounds_, 0);
  QX_Free(encode_, 0);
}

int CPDF_StitchFunc::InitFromObject(const CPDF_Object* object) {
  const CPDF_DictObject* dict = CPDF_Object::GetDirectDict(object);
  CPDF_ArrayObject* functions = dict->GetArray("Functions");
  if (!functions || functions->GetCount() == 0) return 0;
  const int k = functions->GetCount();
  functions_ =
      static_cast<CPDF_Function**>(QX_AllocateArray(k, sizeof(CPDF_Function*), QX_ALLOC_QUIET));
  if (!functions_) return 0;
  int outputs = 0;
  for (int i = 0; i < k; ++i) {
    CPDF_Object* element = functions->GetResolved(i);
    // A function that lists itself directly as a piece is refused here; deeper loops end at the
    // nesting limit.
    if (element == object || CPDF_Object::GetDirectDict(element) == object) return 0;
    CPDF_Function* sub = Create(element, nesting_ + 1);
    if (!sub) return 0;
    functions_[count_++] = sub;
    // The stitching function reports the widest piece's output count.
    if (sub->CountOutputs() > outputs) outputs = sub->CountOutputs();
  }
  outputs_ = outputs;
  CPDF_ArrayObject* bounds = dict->GetArray("Bounds");
  CPDF_ArrayObject* encode = dict->GetArray("Encode");
  if (!bounds || !encode) return 0;
  bounds_ = NewFloats(k + 1);
  encode_ = NewFloats(k * 2);
  if (!bounds_ || !encode_) return 0;
  // bounds_ holds k + 1 edges: the domain start, the k - 1 Bounds and the domain end. The Domain
  // [0 1] with Bounds [0.5] gives {0, 0.5, 1}.
  bounds_[0] = domain_[0];
  for (int i = 0; i < k - 1; ++i) bounds_[i + 1] = bounds->GetNumber(i);
  bounds_[k] = domain_[1];
  for (int i = 0; i < k * 2; ++i) encode_[i] = encode->GetNumber(i);
  return 1;
}

int CPDF_StitchFunc::Evaluate(const float* inputs, float* outputs) const {
  const float x = inputs[0];
  int i = 0;
  while (i < count_ - 1 && !(x < bounds_[i + 1])) ++i;
  if (!functions_[i]) return 0;
  float sub_input[kFixedInputs] = {};
  // Maps x from its piece's subdomain onto that piece's Encode pair: 0.75 in [0.5, 1] with the
  // Encode [0 1] gives 0.5.
  sub_input[0] = PDF_Interpolate(x, bounds_[i], bounds_[i + 1], encode_[i * 2], encode_[i * 2 + 1]);
  // The sub-function is run with this function's input count; any mismatch fails inside Compute.
  int out_count = 0;
  if (inputs_ <= kFixedInputs) functions_[i]->Compute(sub_input, inputs_, outputs, out_count);
  return 1;
}

// ---- Type 4: calculator

int CPDF_PSFunc::InitFromObject(const CPDF_Object* object) {
  // The calculator program is the stream's text, so the object must be a stream.
  if (!object || object->GetType() != PDFOBJ_STREAM) return 0;
  CPDF_StreamContents contents;
  contents.Load(object, false, 0, false);
  const uint8_t* data = contents.GetData();
  if (!data) return 0;
  // The size must fit in int before it is given to the parser as a span.
  if (contents.GetSize() > 0x7FFFFFFF) return 0;
  return engine_.Parse(CQX_ByteSpan(data, static_cast<int>(contents.GetSize()))) ? 1 : 0;
}

int CPDF_PSFunc::Evaluate(const float* inputs, float* outputs) const {
  // The engine's stack is cleared on each call, so no values are left over from an earlier
  // evaluation.
  engine_.Reset();
  for (int i = 0; i < inputs_; ++i) engine_.Push(inputs[i]);
  engine_.Execute();
  if (engine_.GetStackSize() < outputs_) return 0;
  // Pops from the top of the stack into the last output, so the deepest remaining value ends up in
  // outputs[0]. The call fails when fewer values than outputs_ are left.
  for (int i = outputs_ - 1; i >= 0; --i) outputs[i] = engine_.Pop();
  return 1;
}
