/*
 * Decodes a JPEG 2000 image held in caller memory into the caller's output buffer, from either a
 * JP2-family file (recognised by a 12-byte signature) or a bare code-stream. Open wraps OpenAll so
 * that no exception escapes; OpenAll builds the memory source, the JP2 family and source, and the
 * code-stream, then records the output region. Start builds the channel mapping, starts the region
 * decompressor and points one buffer per channel into the output. Continue then processes steps
 * until the region is done, a step fails, or the pause check asks to stop; Run does Start and an
 * unpaused Continue. The module functions forward to the decoder and turn a null decoder into
 * failure.
 */
#include "jpx/jpx_decoder.h"

#include "base/memory_primitives.h"
#include "base/pause_check.h"
#include "jpx/jpx_module.h"

namespace {

// The first 12 input bytes are compared with this table to tell a JP2-family file from a raw
// code-stream.
const QX_BYTE kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                   0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
// Sample budget handed to each process call in Continue; the pause check runs once per call.
const QX_INT32 kSamplesPerStep = 100000;

}  // namespace

CCodec_JpxDecoder::CCodec_JpxDecoder(QX_INT32 raw_components) : raw_components_(raw_components) {}

CCodec_JpxDecoder::~CCodec_JpxDecoder() {
  // The decompressor lets go of its tile while the code-stream still exists.
  try {
    // Exceptions from ending the decompression are swallowed so the rest of the teardown always
    // runs.
    decompressor_.end_decompression();
  } catch (...) {
  }
  if (channel_bufs_) QX_Free(channel_bufs_, 0);
  channel_bufs_ = nullptr;
  // The readers are released from the innermost outwards: the code-stream, the JP2 source, the
  // family opened over the memory source, and finally the memory source itself.
  if (codestream_.exists()) codestream_.destroy();
  jp2_.close();
  family_.close();
  delete memory_source_;
  memory_source_ = nullptr;
  mapping_.clear();
}

bool CCodec_JpxDecoder::Open(const QX_BYTE* source, QX_INT32 size) {
  // At least 12 bytes are needed so the signature comparison stays inside the input; a failed open
  // leaves partial state for the destructor to release.
  if (!source || size < 12) return false;
  try {
    return OpenAll(source, size);
  } catch (...) {
    return false;
  }
}

bool CCodec_JpxDecoder::OpenAll(const QX_BYTE* source, QX_INT32 size) {
  memory_source_ = new j2k_simple_mem_source(source, size);
  if (!memory_source_) return false;
  // Index of the component whose grid sizes the output; it stays 0 for a raw code-stream.
  QX_INT32 reference = 0;
  if (QX_MemCompare(source, kJp2Signature, sizeof(kJp2Signature)) == 0) {
    family_.open(memory_source_);
    if (!jp2_.open(&family_, jp2_locator()) || !jp2_.read_header()) return false;
    // Set only after the header has been read; GetInfo and BuildMapping rely on it before touching
    // the JP2 boxes.
    jp2_open_ = true;
    codestream_.create(&jp2_);
    // Every colour channel must name a component that the code-stream has.
    const j2_channels* channels = jp2_.access_channels();
    for (QX_INT32 c = 0; c < channels->colour_count(); ++c) {
      QX_INT32 component = -1, column = -1, stream = -1;
      if (!channels->colour_source(c, component, column, stream)) return false;
      if (component < 0 || component >= codestream_.get_num_components()) return false;
      // For example, a channel 0 taken from component 2 sizes the output by component 2.
      if (c == 0) reference = component;
    }
  } else {
    codestream_.create(memory_source_);
  }
  // With raw components the mapping takes every component in order, so component 0 is the
  // reference whatever the JP2 channels say.
  if (raw_components_) reference = 0;
  // The output lies on the grid of the first channel's component, so that images whose
  // components are all sub-sampled still decode at their own size.
  codestream_.get_dims(reference, image_region_);
  // An empty region fails the open, so an opened decoder reports a non-empty size.
  return !image_region_.is_empty();
}

// Any output pointer may be null; counts read as 0 when no code-stream or JP2 header exists.
void CCodec_JpxDecoder::GetInfo(QX_INT32* width, QX_INT32* height, QX_INT32* components,
                                QX_INT32* colours, void* info) {
  if (width) *width = image_region_.size.x;
  if (height) *height = image_region_.size.y;
  if (components) *components = codestream_.exists() ? codestream_.get_num_components() : 0;
  if (colours) *colours = jp2_open_ ? jp2_.access_channels()->colour_count() : 0;
  if (info) {
    float resolution = jp2_open_ ? jp2_.access_resolution()->vertical_resolution(true) : 0.0f;
    // Only the resolution field is written; the rest of the caller's info block is left as it was.
    QX_MemCopy(static_cast<QX_BYTE*>(info) + 2 * sizeof(QX_DWORD), &resolution, sizeof(resolution));
  }
}

// Picks the mapping: every code-stream component in order for raw decoding, the JP2 channel
// description when a header was read, or the code-stream's own default otherwise.
bool CCodec_JpxDecoder::BuildMapping() {
  if (raw_components_) {
    mapping_.clear();
    QX_INT32 n = codestream_.get_num_components();
    mapping_.set_channel_count(n);
    mapping_.num_colour_channels = n;
    // Channel c reads component c, e.g. a three-component stream yields channels 0, 1, 2 from
    // components 0, 1, 2.
    for (QX_INT32 c = 0; c < n; ++c) mapping_.source_components[c] = c;
    return true;
  }
  if (jp2_open_) return mapping_.configure(&jp2_, true);
  return mapping_.configure(codestream_);
}

// Returns 1 when decoding is set up, 0 otherwise; a Start while a decode is running is refused.
int CCodec_JpxDecoder::Start(QX_BYTE* output, QX_INT32 pitch, const QX_BYTE* offsets) {
  if (decoding_ || !codestream_.exists() || !output || !offsets) return 0;
  try {
    if (!BuildMapping()) return 0;
    channel_count_ = mapping_.num_channels;
    if (channel_count_ == 0) return 0;
    jk_point one;
    one.y = one.x = 1;
    if (!decompressor_.start(codestream_, &mapping_, -1, 0, 0x7FFFFFFF, image_region_, one, one,
                             false))
      return 0;
    // The whole image starts out incomplete; Continue stops once process has emptied this region.
    incomplete_region_ = image_region_;
    output_ = output;
    pitch_ = pitch;
    // A buffer left from an earlier decode is freed before reallocating.
    if (channel_bufs_) QX_Free(channel_bufs_, 0);
    channel_bufs_ = static_cast<QX_BYTE**>(
        QX_AllocateArray(static_cast<QX_SIZE>(channel_count_), sizeof(QX_BYTE*), QX_ALLOC_QUIET));
    if (!channel_bufs_) {
      // The decompressor just started is ended so that a later Start can begin afresh.
      decompressor_.end_decompression();
      return 0;
    }
    // Offsets are single bytes counted from output, e.g. offsets {2, 1, 0} place channel 0 at byte
    // 2 of the buffer.
    for (QX_INT32 c = 0; c < channel_count_; ++c) channel_bufs_[c] = output + offsets[c];
    decoding_ = true;
    return 1;
  } catch (...) {
    decompressor_.end_decompression();
    return 0;
  }
}

void CCodec_JpxDecoder::FailOutput() {
  // In 64 bits: height times pitch may pass 2^31 for a large output buffer.
  if (image_region_.size.y > 0 && pitch_ > 0)
    QX_MemFill(output_, 0xFF,
               static_cast<QX_SIZE>(image_region_.size.y) * static_cast<QX_SIZE>(pitch_));
}

// Returns JPX_DECODE_FINISHED once the region is empty, JPX_DECODE_FAILED after a failing step
// (the output is filled first), or JPX_DECODE_PAUSED when the pause check asks.
int CCodec_JpxDecoder::Continue(IQX_PauseCheck* pause) {
  if (!decoding_) return JPX_DECODE_FAILED;
  for (;;) {
    bool ok = decompressor_.process(channel_bufs_, false, channel_count_, image_region_.pos, pitch_,
                                    kSamplesPerStep, 0, incomplete_region_, new_region_, 8, false);
    if (!ok) {
      FailOutput();
      decompressor_.end_decompression();
      decoding_ = false;
      return JPX_DECODE_FAILED;
    }
    if (incomplete_region_.is_empty()) {
      decompressor_.end_decompression();
      decoding_ = false;
      return JPX_DECODE_FINISHED;
    }
    // A pause leaves decoding_ set and the decompressor running, so the next Continue carries on
    // from incomplete_region_.
    if (pause && pause->ShouldPause()) return JPX_DECODE_PAUSED;
  }
}

int CCodec_JpxDecoder::Run(QX_BYTE* output, QX_INT32 pitch, const QX_BYTE* offsets) {
  // Start returns only 0 or 1; with no pause check, Continue runs until it finishes or fails.
  if (Start(output, pitch, offsets) != 1) return 0;
  return Continue(nullptr) == JPX_DECODE_FINISHED ? 1 : 0;
}

// ---- the module: forwards to the decoder ----

CCodec_JpxDecoder* CCodec_JpxModule::CreateDecoder(const QX_BYTE* source, QX_INT32 size,
                                                   QX_INT32 raw_components) {
  CCodec_JpxDecoder* decoder = new CCodec_JpxDecoder(raw_components);
  if (!decoder) return nullptr;
  // A decoder that fails to open is deleted here, so callers see either null or an opened decoder.
  if (!decoder->Open(source, size)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

void CCodec_JpxModule::GetImageInfo(CCodec_JpxDecoder* decoder, QX_INT32* width, QX_INT32* height,
                                    QX_INT32* components, QX_INT32* colours, void* info) {
  if (decoder) decoder->GetInfo(width, height, components, colours, info);
}

int CCodec_JpxModule::StartDecode(CCodec_JpxDecoder* decoder, QX_BYTE* output, QX_INT32 pitch,
                                  QX_INT32 unused, const QX_BYTE* offsets) {
  (void)unused;
  return decoder ? decoder->Start(output, pitch, offsets) : 0;
}

int CCodec_JpxModule::ContinueDecode(CCodec_JpxDecoder* decoder, IQX_PauseCheck* pause) {
  return decoder ? decoder->Continue(pause) : JPX_DECODE_FAILED;
}

int CCodec_JpxModule::Decode(CCodec_JpxDecoder* decoder, QX_BYTE* output, QX_INT32 pitch,
                             QX_INT32 unused, const QX_BYTE* offsets) {
  (void)unused;
  return decoder ? decoder->Run(output, pitch, offsets) : 0;
}

void CCodec_JpxModule::DestroyDecoder(CCodec_JpxDecoder* decoder) { delete decoder; }
