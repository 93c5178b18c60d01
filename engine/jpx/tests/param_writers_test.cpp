// The parameter writers' checks and the transformed copies, on objects set up by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jpx/j2k_cod_params.h"
#include "jpx/j2k_messages.h"
#include "jpx/j2k_qcd_params.h"
#include "jpx/j2k_siz_params.h"
#include "jpx/jk_input.h"
#include "jpx_test_files.h"

namespace {

// Collects every byte a marker writer emits. flush appends the base class's filled range [buffer,
// next_free) to bytes and rewinds next_free, so the buffer can be reused while bytes keeps
// growing.
class byte_collector : public jk_marker_output {
 public:
  // Flushes first because the last bytes written may still be in the buffer; without it the tail
  // of a segment would be missing from the result.
  std::vector<uint8_t> take() {
    flush();
    return bytes;
  }
  std::vector<uint8_t> bytes;

 protected:
  void flush() override {
    bytes.insert(bytes.end(), buffer, next_free);
    next_free = buffer;
  }
};

// A code-stream of `comps` components of 8 bits on a 64 x 48 canvas in `tiles` tiles (one row),
// every cluster linked behind the SIZ object, which owns them.
struct stream_params {
  siz_params siz;
  cod_params* cod = new cod_params;
  qcd_params* qcd = new qcd_params;
  rgn_params* rgn = new rgn_params;
  poc_params* poc = new poc_params;
  crg_params* crg = new crg_params;

  // Field 0 of each two-field SIZ attribute is vertical and field 1 horizontal, as the 48 and 64
  // show. With the default 2 tiles the tile width is 64 / 2 = 32, so the first tile covers x in
  // [0, 32).
  explicit stream_params(int comps = 3, int tiles = 2) {
    siz.set("Sprofile", 0, 0, 2);
    siz.set("Ssize", 0, 0, 48);
    siz.set("Ssize", 0, 1, 64);
    siz.set("Sorigin", 0, 0, 0);
    siz.set("Sorigin", 0, 1, 0);
    siz.set("Stiles", 0, 0, 48);
    siz.set("Stiles", 0, 1, 64 / tiles);
    siz.set("Stile_origin", 0, 0, 0);
    siz.set("Stile_origin", 0, 1, 0);
    siz.set("Scomponents", 0, 0, comps);
    for (int c = 0; c < comps; ++c) {
      siz.set("Sprecision", c, 0, 8);
      siz.set("Ssigned", c, 0, false);
      siz.set("Ssampling", c, 0, 1);
      siz.set("Ssampling", c, 1, 1);
    }
    // The counts give each cluster its shape: COD, QCD and RGN vary by tile and component, POC by
    // tile only (0 components), and CRG by neither.
    cod->link(&siz, -1, -1, tiles, comps);
    qcd->link(&siz, -1, -1, tiles, comps);
    rgn->link(&siz, -1, -1, tiles, comps);
    poc->link(&siz, -1, -1, tiles, 0);
    crg->link(&siz, -1, -1, 0, 0);
  }
  // A complete reversible coding style of 2 levels and its quantisation.
  void complete() {
    cod->set("Creversible", 0, 0, true);
    cod->set("Clevels", 0, 0, 2);
    cod->finalize();
    qcd->finalize();
  }
};

// Writes one segment into a collector and returns its bytes. It checks that the returned length
// equals the bytes produced, and that a second call with no output target reports the same length.
// An object with nothing to write yields an empty vector, which several tests rely on.
std::vector<uint8_t> written(j2k_params* object, j2k_params* ref = nullptr, int tpart = 0) {
  byte_collector out;
  int length = object->write_marker(&out, ref, tpart);
  std::vector<uint8_t> bytes = out.take();
  EXPECT_EQ(length, static_cast<int>(bytes.size()));
  EXPECT_EQ(object->write_marker(nullptr, ref, tpart), length);  // measuring only
  return bytes;
}

// Pairs an expected error text with the steps that should raise it; run receives a freshly built
// stream_params.
struct error_case {
  const char* message;  // the whole text after the lead-in
  std::function<void(stream_params&)> run;
};

// Fills only record 0 of Porder, field by field. Going by the messages the error cases expect, the
// fields are the resolution lower bound, the component lower bound, the layer upper bound, the
// resolution upper bound, the component upper bound, then a sixth field.
void set_poc(j2k_params* poc, std::initializer_list<int> values) {
  int f = 0;
  for (int v : values) poc->set("Porder", 0, f++, v);
}

// Each entry runs on its own stream_params and must throw, leaving exactly its text after the
// error lead-in. Most cases start from the valid defaults and break a single value, so only the
// check under test can fire.
const error_case kErrors[] = {
    {"Unable to write SIZ marker segment yet!",
     [](stream_params&) { siz_params().write_marker(nullptr, nullptr, 0); }},
    {"Illegal number of image components! Must be in the range 1 to 16384.",
     [](stream_params& p) {
       // One past the 16384 upper limit in the message.
       p.siz.set("Scomponents", 0, 0, 16385);
       p.siz.write_marker(nullptr, nullptr, 0);
     }},
    {"Cannot write SIZ marker with illegal canvas coordinates.  The first tile is required to "
     "have a non-empty intersection with the image region on the canvas.",
     [](stream_params& p) {
       // The image now starts at x = 40, while the first tile spans [0, 32), so the two do not
       // intersect.
       p.siz.set("Sorigin", 0, 1, 40);
       p.siz.write_marker(nullptr, nullptr, 0);
     }},
    {"Illegal profile index.  \"Sprofile\" must be set to 0, 1 or 2 only, where Profile-2 is the "
     "unrestricted profile.",
     [](stream_params& p) {
       p.siz.set("Sprofile", 0, 0, 3);
       p.siz.write_marker(nullptr, nullptr, 0);
     }},
    {"Unable to write SIZ marker segment! Precision or sub-sampling information missing for at "
     "least one component.",
     [](stream_params&) {
       // Copies a complete one-component SIZ, then removes its precision attribute, leaving
       // sampling but no precision for component 0.
       stream_params bare(1);
       siz_params siz;
       siz.copy_transformed(&bare.siz, 0, 0, false, false, false);
       siz.delete_unparsed_attribute("Sprecision");
       siz.write_marker(nullptr, nullptr, 0);
     }},
    {"Illegal image sample bit-depth, 39. Legal range is from 1 to 38 bits per sample.",
     [](stream_params& p) {
       // Only component 1 is changed, so the check covers every component, not just the first; 39
       // is one above the 38-bit maximum.
       p.siz.set("Sprecision", 1, 0, 39);
       p.siz.write_marker(nullptr, nullptr, 0);
     }},
    {"Illegal component sub-sampling factors, {1,256}. Legal range is from 1 to 255.",
     [](stream_params& p) {
       // Only the horizontal field of component 2 becomes 256 while the vertical stays 1, which is
       // why the message lists {1,256}.
       p.siz.set("Ssampling", 2, 1, 256);
       p.siz.write_marker(nullptr, nullptr, 0);
     }},
    {"Attempting to write geometrically transformed SIZ marker information without attaching "
     "and finalizing all tile-component COD marker information.  This is essential to "
     "establish canvas coordinate equivalence relationships.",
     [](stream_params& p) {
       // A negative tile origin forces the canvas to be moved, which needs finalized COD
       // information; complete() is not called here, so that information is missing.
       p.siz.set("Stile_origin", 0, 1, -10);
       p.siz.write_marker(nullptr, nullptr, 0);
     }},
    {"Error attempting to convert geometrically transformed canvas coordinates to legal marker "
     "ranges.  Try using a smaller precinct size (you can use the transcoding utility to "
     "achieve this at the same time as geometric transformations.",
     [](stream_params& p) {
       // COD is complete this time, but with 32 levels. The shift grows with precinct size and
       // level count (2^17 for 2 levels of 2^15 precincts in the tile-origin test below), so 32
       // levels push the moved coordinates out of range.
       p.complete();
       p.cod->set("Clevels", 0, 0, 32);
       p.siz.set("Stile_origin", 0, 1, -10);
       p.siz.write_marker(nullptr, nullptr, 0);
     }},
    {"Unable to copy SIZ parameters, unless all canvas coordinates are available.  Try using "
     "`siz_params::finalize' before attempting the copy.",
     [](stream_params& p) {
       siz_params empty;
       // The source SIZ object holds nothing to copy.
       p.siz.copy_transformed(&empty, 0, 0, false, false, false);
     }},
    {"Attempting to discard all of the components from an existing code-stream!",
     [](stream_params&) {
       // Discarding 3 components from a stream of 3 would leave none.
       stream_params source;
       siz_params copy;
       copy.copy_transformed(&source.siz, 3, 0, false, false, false);
     }},
    {"Current algorithm for discarding resolution levels from an existing code-stream for "
     "transcoding operates by multiplying the sub-sampling factors in the SIZ marker.  For the "
     "current code-stream, this results in sub-sampling factors which exceed the legal range of "
     "1 to 255.",
     [](stream_params&) {
       // Discarding 8 levels multiplies the sampling factor 1 by 2^8 = 256, one past the limit of
       // 255.
       stream_params source;
       siz_params copy;
       copy.copy_transformed(&source.siz, 0, 8, false, false, false);
     }},
    {"Component registration information incomplete!",
     [](stream_params& p) {
       // Only field 0 of the first record is given, so field 1 is missing.
       p.crg->set("CRGoffset", 0, 0, 0.5);
       p.crg->write_marker(nullptr, nullptr, 0);
     }},
    {"Illegal component registration offsets, {1.000000,0.000000}.  Legal range is from 0.0 to "
     "1.0 (exclusive).",
     [](stream_params& p) {
       // 1.0 lies outside the half-open range [0, 1); the message prints both fields of the
       // record.
       p.crg->set("CRGoffset", 0, 0, 1.0);
       p.crg->set("CRGoffset", 0, 1, 0.0);
       p.crg->write_marker(nullptr, nullptr, 0);
     }},
    {"Unable to write COD marker segment yet! Some info missing.",
     [](stream_params& p) { p.cod->write_marker(nullptr, nullptr, 0); }},
    {"Illegal number of quality layers, 70000.",
     [](stream_params& p) {
       p.complete();
       // Far more layers than the 0-to-65535 range that the POC layer message allows.
       p.cod->set("Clayers", 0, 0, 70000);
       p.cod->write_marker(nullptr, nullptr, 0);
     }},
    {"Illegal number of DWT levels, 33. Legal range is 0 to 32!",
     [](stream_params& p) {
       p.complete();
       // 33 is one above the 32-level maximum; complete() keeps the rest of COD valid, so only
       // this check fails.
       p.cod->set("Clevels", 0, 0, 33);
       p.cod->write_marker(nullptr, nullptr, 0);
     }},
    {"You cannot use a colour transform unless the first 3 image components have identical "
     "bit-depths and are either all reversible or all irreversible.",
     [](stream_params& p) {
       p.complete();
       // Component 2 becomes 10 bits while components 0 and 1 stay at 8, so the first three no
       // longer match once Cycc asks for a colour transform.
       p.siz.set("Sprecision", 2, 0, 10);
       p.cod->set("Cycc", 0, 0, true);
       p.cod->write_marker(nullptr, nullptr, 0);
     }},
    {"Maximum code-block dimensions must be powers of 2!",
     [](stream_params& p) {
       p.complete();
       // 48 is not a power of 2 (compare j2k_exact_log2(48) == -1 in the utility tests).
       p.cod->set("Cblk", 0, 0, 48);
       p.cod->write_marker(nullptr, nullptr, 0);
     }},
    {"Maximum code-block dimensions must be no less than 4 and the maximum code-block area must "
     "not exceed 4096 samples!",
     [](stream_params& p) {
       p.complete();
       // 128 is a power of 2, so this case gets past the power-of-2 check and reaches the size and
       // area check.
       p.cod->set("Cblk", 0, 1, 128);
       p.cod->write_marker(nullptr, nullptr, 0);
     }},
    {"You must use the W5X3 kernels for reversible compression and either the W5X3 or the W9X7 "
     "kernels for irreversible compression.",
     [](stream_params& p) {
       p.complete();
       // A reversible COD given kernel value 0 is rejected; the warning case below pairs value 1
       // with an irreversible COD instead.
       p.cod->set("Ckernels", 0, 0, 0);
       p.cod->write_marker(nullptr, nullptr, 0);
     }},
    {"No precinct dimensions supplied for COD/COC!",
     [](stream_params& p) {
       p.complete();
       // Precincts are switched on but no Cprecincts record exists at all.
       p.cod->set("Cuse_precincts", 0, 0, true);
       p.cod->write_marker(nullptr, nullptr, 0);
     }},
    {"Precinct dimensions must be exact powers of 2!",
     [](stream_params& p) {
       p.complete();
       p.cod->set("Cuse_precincts", 0, 0, true);
       // The height 48 is not a power of 2, though the width 64 is.
       p.cod->set("Cprecincts", 0, 0, 48);
       p.cod->set("Cprecincts", 0, 1, 64);
       p.cod->write_marker(nullptr, nullptr, 0);
     }},
    {"Precinct dimensions may not exceed 2^15!",
     [](stream_params& p) {
       p.complete();
       p.cod->set("Cuse_precincts", 0, 0, true);
       // 2^16 is one doubling past the 2^15 limit.
       p.cod->set("Cprecincts", 0, 0, 1 << 16);
       p.cod->set("Cprecincts", 0, 1, 64);
       p.cod->write_marker(nullptr, nullptr, 0);
     }},
    {"Attempting to discard too many resolution levels!  Cannot discard more resolution levels "
     "than there are DWT levels.",
     [](stream_params& p) {
       p.complete();
       cod_params copy;
       // Asks to drop 3 levels from a COD that has 2.
       copy.copy_transformed(p.cod, 0, 3, false, false, false);
     }},
    {"Information required to write POC marker segment is not currently complete!",
     [](stream_params& p) {
       // Only the first of the six fields is set.
       p.poc->set("Porder", 0, 0, 0);
       p.poc->write_marker(nullptr, nullptr, 0);
     }},
    {"Illegal lower bound, 33, for resolution level indices in progression order change "
     "attribute.  Legal range is from 0 to 32.",
     [](stream_params& p) {
       // 33 is past the 0-to-32 range of resolution lower bounds.
       set_poc(p.poc, {33, 0, 1, 34, 1, 0});
       p.poc->write_marker(nullptr, nullptr, 0);
     }},
    {"Illegal upper bound (exclusive), 2, for resolution level indices in progression order "
     "change attribute.  Legal range is from the lower bound + 1 to 33.",
     [](stream_params& p) {
       // The resolution range [2, 2) is empty; the upper bound must be at least the lower bound +
       // 1.
       set_poc(p.poc, {2, 0, 1, 2, 1, 0});
       p.poc->write_marker(nullptr, nullptr, 0);
     }},
    {"Illegal lower bound, 256, for component indices in progression order change attribute.  "
     "Legal range is from 0 to 255.",
     [](stream_params& p) {
       // The component upper bound 257 in field 4 is out of range too, but the expected text names
       // the lower bound, so that check is reached first.
       set_poc(p.poc, {0, 256, 1, 1, 257, 0});
       p.poc->write_marker(nullptr, nullptr, 0);
     }},
    {"Illegal upper bound (exclusive), 257, for component indices in progression order change "
     "attribute.  Legal range is from the lower bound + 1 to 256.",
     [](stream_params& p) {
       // With lower bound 0, the upper bound may reach 256; 257 is one past.
       set_poc(p.poc, {0, 0, 1, 1, 257, 0});
       p.poc->write_marker(nullptr, nullptr, 0);
     }},
    {"Illegal upper bound (exclusive), 65536, for layer indices in progression order change "
     "attribute.  Legal range is from 0 to 65535.",
     [](stream_params& p) {
       // Field 2, the layer upper bound, is 65536, one past 65535.
       set_poc(p.poc, {0, 0, 65536, 1, 1, 0});
       p.poc->write_marker(nullptr, nullptr, 0);
     }},
    {"Cannot write QCD/QCC marker segment without first completing relevant COD/COC "
     "information!",
     [](stream_params& p) { p.qcd->write_marker(nullptr, nullptr, 0); }},
    {"Cannot write QCD/QCC marker segment yet! No info on guard bits.",
     [](stream_params& p) {
       // Unlike the case before it, COD now has levels and reversibility, so the writer gets past
       // the COD check and stops at the missing Qguard.
       p.cod->set("Creversible", 0, 0, true);
       p.cod->set("Clevels", 0, 0, 2);
       p.qcd->write_marker(nullptr, nullptr, 0);
     }},
    {"Cannot write QCD/QCC marker segment yet!  Not clear whether quant steps are derived from "
     "the LL band step size.",
     [](stream_params& p) {
       // An irreversible COD with guard bits, but no Qderived choice anywhere.
       p.cod->set("Creversible", 0, 0, false);
       p.cod->set("Clevels", 0, 0, 2);
       p.qcd->set("Qguard", 0, 0, 1);
       p.qcd->write_marker(nullptr, nullptr, 0);
     }},
    {"Cannot write QCD/QCC marker segment without first completing all relevant COD/COC "
     "information!",
     [](stream_params& p) {
       // The reference passed is an unlinked QCD object, so nothing it could supply comes from the
       // linked COD cluster.
       p.complete();
       qcd_params unlinked;
       p.qcd->write_marker(nullptr, &unlinked, 0);
     }},
    {"Cannot write QCD/QCC marker segment yet!  Absolute reversible ranging information not "
     "available.",
     [](stream_params& p) {
       p.complete();
       // Tile 0 gets its own Qguard, then Qabs_ranges is deleted from the main object and every
       // object beneath it. The tile-component object for component 1 is then written against that
       // tile with no ranging data left.
       j2k_params* tile = p.qcd->resolve(0, -1, 0, false);
       tile->set("Qguard", 0, 0, 2);
       j2k_params* tile_comp = p.qcd->resolve(0, 1, 0, false);
       p.qcd->delete_unparsed_attribute("Qabs_ranges");
       tile_comp->write_marker(nullptr, tile, 0);
     }},
    {"Cannot write QCD/QCC marker segment yet!  Absolute step size information not available.",
     [](stream_params& p) {
       // Irreversible with 0 levels and derived steps, so only one step is needed. Yet the only
       // step set is on tile 1, and tile 1 serves purely as the reference while tile 0 is written.
       p.cod->set("Creversible", 0, 0, false);
       p.cod->set("Clevels", 0, 0, 0);
       p.qcd->set("Qguard", 0, 0, 1);
       p.qcd->set("Qderived", 0, 0, true);
       j2k_params* other_tile = p.qcd->resolve(1, -1, 0, false);
       other_tile->set("Qabs_steps", 0, 0, 0.5);
       p.qcd->resolve(0, -1, 0, false)->write_marker(nullptr, other_tile, 0);
     }},
    {"Illegal number of guard bits, 8. Legal range is from 0 to 7.",
     [](stream_params& p) {
       p.complete();
       // 8 is one past the maximum of 7 guard bits.
       p.qcd->set("Qguard", 0, 0, 8);
       p.qcd->write_marker(nullptr, nullptr, 0);
     }},
    {"Absolute ranging parameters for reversibly compressed subbands must be non-negative, no "
     "larger than 31!",
     [](stream_params& p) {
       p.complete();
       // Only record 3 becomes 32, one past 31.
       p.qcd->set("Qabs_ranges", 3, 0, 32);
       p.qcd->write_marker(nullptr, nullptr, 0);
     }},
    {"Insufficient absolute ranging parameters available for writing QCD/QCC marker segment",
     [](stream_params& p) {
       // Reversible with 2 levels means 1 + 3 × 2 = 7 subbands, but only one Qabs_ranges record is
       // given.
       p.cod->set("Creversible", 0, 0, true);
       p.cod->set("Clevels", 0, 0, 2);
       p.qcd->set("Qguard", 0, 0, 1);
       p.qcd->set("Qabs_ranges", 0, 0, 9);
       p.qcd->write_marker(nullptr, nullptr, 0);
     }},
    {"Insufficient absolute quantization step size parameters available for writing QCD/QCC "
     "marker segment.",
     [](stream_params& p) {
       // Irreversible, not derived, 1 level: 1 + 3 = 4 subbands need steps, and only one is given.
       p.cod->set("Creversible", 0, 0, false);
       p.cod->set("Clevels", 0, 0, 1);
       p.qcd->set("Qguard", 0, 0, 1);
       p.qcd->set("Qderived", 0, 0, false);
       p.qcd->set("Qabs_steps", 0, 0, 0.5);
       p.qcd->write_marker(nullptr, nullptr, 0);
     }},
    {"Illegal ROI up-shift, 256. Legal range is from 0 to 255!",
     [](stream_params& p) {
       // The component-1 RGN object is written against the main RGN object; 256 is one past 255.
       j2k_params* comp = p.rgn->resolve(-1, 1, 0, false);
       comp->set("Rshift", 0, 0, 256);
       comp->write_marker(nullptr, p.rgn, 0);
     }},
};

// A fresh stream_params and a fresh capture for each case keep one case's state and messages out
// of the next. The thrown type must be int, and the captured text must equal the lead-in followed
// by the message exactly.
TEST(ParamWriters, EveryCheckRaisesItsMessage) {
  for (const error_case& c : kErrors) {
    SCOPED_TRACE(c.message);
    stream_params params;
    message_capture messages;
    EXPECT_THROW(c.run(params), int);
    EXPECT_EQ(messages.errors.text, std::string(J2K_CORE_ERROR) + c.message);
  }
}

// Each setup returns the object to write. Unlike the error cases, the write must still produce a
// segment (a positive length) while the warning text is captured.
TEST(ParamWriters, WarningsLetTheSegmentBeWritten) {
  struct warning_case {
    const char* message;
    std::function<j2k_params*(stream_params&)> setup;
  } cases[] = {
      {"Profile violation detected (code-stream is technically illegal).  COD/COC marker "
       "segments may only appear in the main header of a Profile-0 code-stream.  You should set "
       "\"Sprofile\" to 1 or 2.  Problem detected in tile 1.",
       [](stream_params& p) {
         // A profile-0 stream with a tile-level COD on tile 1, which the warning names.
         p.siz.set("Sprofile", 0, 0, 0);
         j2k_params* tile = p.cod->resolve(1, -1, 0, false);
         tile->set("Clayers", 0, 0, 3);
         return tile;
       }},
      {"Profile violation detected (code-stream is technically illegal).  QCD/QCC marker "
       "segments may only appear in the main header of a Profile-0 code-stream.  You should set "
       "\"Sprofile\" to 1 or 2.  Problem detected in tile 0.",
       [](stream_params& p) {
         p.siz.set("Sprofile", 0, 0, 0);
         j2k_params* tile = p.qcd->resolve(0, -1, 0, false);
         tile->set("Qguard", 0, 0, 3);
         return tile;
       }},
      {"The \"Calign_blk_last\" options are the subject of a proposed ammendment (PDAM) to "
       "JPEG2000, Part 1. Even if the PDAM is unsuccessful, Part 2 of the standard will support "
       "this useful feature.",
       [](stream_params& p) -> j2k_params* {
         // Only the vertical field of Calign_blk_last is set.
         p.cod->set("Calign_blk_last", 0, 1, true);
         return p.cod;
       }},
      {"The irreversible W5X3 DWT kernels were dropped from FPDAM-1 at the Singapore meeting in "
       "March, 2001.  You can still use them with Zuvori for experimentation purposes.",
       [](stream_params& p) -> j2k_params* {
         // An irreversible COD given kernel value 1.
         p.cod->set("Creversible", 0, 0, false);
         p.cod->set("Ckernels", 0, 0, 1);
         return p.cod;
       }},
  };
  for (const warning_case& c : cases) {
    SCOPED_TRACE(c.message);
    stream_params params;
    // complete() runs before each setup, so every setup changes an already finalized COD.
    params.complete();
    j2k_params* object = c.setup(params);
    message_capture messages;
    byte_collector out;
    EXPECT_GT(object->write_marker(&out, nullptr, 0), 0);
    EXPECT_EQ(messages.warnings.text, std::string(J2K_CORE_WARNING) + c.message);
  }
}

// Fields that the corpus streams never hold.
TEST(ParamWriters, WritesTheFieldsOfEveryClass) {
  message_capture messages;
  // 300 components also means POC component bounds such as 300 below need two bytes.
  stream_params p(300, 2);  // two-byte component indices
  p.complete();
  // The COC object for the last component, 299, is written against the main COD so that only its
  // differences appear.
  j2k_params* coc = p.cod->resolve(-1, 299, 0, false);
  coc->set("Cuse_precincts", 0, 0, true);
  coc->set("Cprecincts", 0, 0, 256);
  coc->set("Cprecincts", 0, 1, 128);
  coc->set("Cprecincts", 1, 0, 64);
  coc->set("Cprecincts", 1, 1, 32);  // the lowest resolution extends the last record
  coc->set("Cblk", 0, 0, 16);
  coc->set("Cblk", 0, 1, 64);  // a record given in part would not be inherited
  EXPECT_EQ(written(coc, p.cod), (std::vector<uint8_t>{0xFF, 0x53, 0, 13, 0x01, 0x2B, 1, 2, 4, 2, 0,
                                                       1, 0x65, 0x65, 0x87}));
  // Component 7 has no attributes of its own, so nothing differs from the main COD and nothing is
  // written.
  EXPECT_TRUE(written(p.cod->resolve(-1, 7, 0, false), p.cod).empty());  // nothing differs

  // Byte 4 checked below is the first byte after the two-byte marker and two-byte length.
  p.cod->set("Calign_blk_last", 0, 0, true);
  p.cod->set("Cuse_sop", 0, 0, true);
  std::vector<uint8_t> cod = written(p.cod);
  EXPECT_EQ(cod[4], 0x12);  // vertical alignment and SOP

  // QCC for tile 1, component 298, written against the main QCD; only Qguard differs.
  j2k_params* qcc = p.qcd->resolve(1, 298, 0, false);
  qcc->set("Qguard", 0, 0, 3);
  std::vector<uint8_t> q = written(qcc, p.qcd);
  EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 7),
            (std::vector<uint8_t>{0xFF, 0x5D, 0, 12, 0x01, 0x2A, 0x60}));

  // RGN for component 257 with a shift of 12, written against the main RGN object.
  j2k_params* rgn = p.rgn->resolve(-1, 257, 0, false);
  rgn->set("Rshift", 0, 0, 12);
  EXPECT_EQ(written(rgn, p.rgn), (std::vector<uint8_t>{0xFF, 0x5E, 0, 6, 0x01, 0x01, 0, 12}));
  EXPECT_TRUE(written(p.rgn->resolve(-1, 3, 0, false)).empty());  // a shift of 0 needs no RGN
  EXPECT_TRUE(written(p.rgn).empty());                            // main objects write none

  // One change covering resolutions 1 to 4 and components 2 to 300, with layer bound 3.
  set_poc(p.poc, {1, 2, 3, 4, 300, 1});
  EXPECT_EQ(written(p.poc),
            (std::vector<uint8_t>{0xFF, 0x5F, 0, 11, 1, 0, 2, 0, 3, 4, 0x01, 0x2C, 1}));
  // Tile 1 holds the same record as the main POC, so written against it nothing differs.
  j2k_params* tile_poc = p.poc->resolve(1, -1, 0, false);
  set_poc(tile_poc, {1, 2, 3, 4, 300, 1});
  EXPECT_TRUE(written(tile_poc, p.poc).empty());
  EXPECT_TRUE(written(tile_poc, p.poc, 1).empty());  // no second instance

  p.crg->set("CRGoffset", 0, 0, 0.5);
  p.crg->set("CRGoffset", 0, 1, 0.25);  // extended to every component
  std::vector<uint8_t> crg = written(p.crg);
  // Four head bytes, plus four bytes for each of the 300 components once the single record is
  // extended to all of them.
  ASSERT_EQ(crg.size(), 4u + 4 * 300);
  EXPECT_EQ(std::vector<uint8_t>(crg.begin() + 4, crg.begin() + 8),
            (std::vector<uint8_t>{0x40, 0x00, 0x80, 0x00}));

  // A one-component stream, where component bounds up to 256 are still legal.
  stream_params one(1);
  set_poc(one.poc, {0, 0, 1, 6, 256, 4});
  EXPECT_EQ(written(one.poc), (std::vector<uint8_t>{0xFF, 0x5F, 0, 9, 0, 0, 0, 1, 6, 0, 4}));
  one.siz.set("Sprofile", 0, 0, 0);
  EXPECT_EQ(written(&one.siz)[5], 1);  // profile 0 is Rsiz 1
  // A one-level irreversible COD with derived steps, so QCD carries a single step built from
  // Qguard 2 and step 0.75.
  one.cod->set("Creversible", 0, 0, false);
  one.cod->set("Clevels", 0, 0, 1);
  one.cod->finalize();
  one.qcd->set("Qderived", 0, 0, true);
  one.qcd->set("Qabs_steps", 0, 0, 0.75);
  one.qcd->set("Qguard", 0, 0, 2);
  EXPECT_EQ(written(one.qcd), (std::vector<uint8_t>{0xFF, 0x5C, 0, 5, 0x41, 0x0C, 0x00}));
}

TEST(ParamWriters, TileOriginsLeftNegativeAreBroughtBack) {
  // One component and a single tile, so only the horizontal geometry below is changed.
  stream_params p(1, 1);
  p.complete();
  p.siz.set("Stile_origin", 0, 1, -10);
  p.siz.set("Sorigin", 0, 1, -5);
  // The image spans x in [-5, 59) and the tile grid starts at x = -10.
  p.siz.set("Ssize", 0, 1, 59);
  // Precincts of 2^15 at every depth of 2 levels: the canvas moves by 2^17 horizontally.
  std::vector<uint8_t> siz = written(&p.siz);
  // Reads the big-endian 32-bit word at a byte offset into the written SIZ segment.
  auto dword = [&](int at) {
    return static_cast<int>((siz[at] << 24) | (siz[at + 1] << 16) | (siz[at + 2] << 8) |
                            siz[at + 3]);
  };
  // 59 + 2^17 = 59 + 131072 = 131131.
  EXPECT_EQ(dword(6), 59 + (1 << 17));    // Xsiz
  EXPECT_EQ(dword(14), -5 + (1 << 17));   // XOsiz
  EXPECT_EQ(dword(30), -10 + (1 << 17));  // XTOsiz
  EXPECT_EQ(dword(10), 48);               // Ysiz untouched
}

// Starts from a sentinel and passes false so that only the object's own value counts, with no
// inheritance. A missing value fails the test, naming the attribute, record and field.
int int_of(j2k_params* p, const char* name, int record = 0, int field = 0) {
  int v = -12345;
  EXPECT_TRUE(p->get(name, record, field, v, false)) << name << " " << record << " " << field;
  return v;
}

TEST(TransformedCopies, SizCanvasAndComponents) {
  stream_params p(3, 2);
  p.siz.set("Sorigin", 0, 0, 3);
  p.siz.set("Sorigin", 0, 1, 5);
  p.siz.set("Ssampling", 2, 0, 2);
  p.siz.set("Sprecision", 2, 0, 12);
  siz_params t;
  // Discards one component and one level, then transposes. Discarding drops the leading
  // components: new record 1 is old component 2, which holds the precision 12 checked below.
  t.copy_transformed(&p.siz, 1, 1, true, false, false);
  // Transposition swaps the height 48 and the width 64.
  EXPECT_EQ(int_of(&t, "Ssize", 0, 0), 64);
  EXPECT_EQ(int_of(&t, "Ssize", 0, 1), 48);
  EXPECT_EQ(int_of(&t, "Sorigin", 0, 0), 5);
  // The tile width of 32 becomes the tile height.
  EXPECT_EQ(int_of(&t, "Stiles", 0, 0), 32);
  // 3 components minus the 1 discarded.
  EXPECT_EQ(int_of(&t, "Scomponents"), 2);
  EXPECT_EQ(int_of(&t, "Sprecision", 1), 12);
  EXPECT_EQ(int_of(&t, "Ssampling", 1, 1), 4);  // vertical 2, transposed, one level discarded
  EXPECT_EQ(int_of(&t, "Ssampling", 1, 0), 2);
  siz_params back;
  // Transposing the copy back with nothing discarded restores every canvas pair.
  back.copy_transformed(&t, 0, 0, true, false, false);
  for (const char* pair : {"Ssize", "Sorigin", "Stiles", "Stile_origin"})
    for (int d = 0; d < 2; ++d) EXPECT_EQ(int_of(&back, pair, 0, d), int_of(&p.siz, pair, 0, d));

  // Mirroring x to 1 - x: the canvas [5, 64) becomes [-63, -4); the tiles of 32 from 0 become
  // tiles from 1, lowered by 32 until they start at or before -63.
  siz_params f;
  f.copy_transformed(&p.siz, 0, 0, false, false, true);
  EXPECT_EQ(int_of(&f, "Sorigin", 0, 1), -63);
  EXPECT_EQ(int_of(&f, "Ssize", 0, 1), -4);
  EXPECT_EQ(int_of(&f, "Stile_origin", 0, 1), -63);
  EXPECT_EQ(int_of(&f, "Stiles", 0, 1), 32);
  // A single tile across the height grows to a power of 2 before it moves.
  EXPECT_EQ(int_of(&f, "Stiles", 0, 0), 48);
  siz_params v;
  // The vertical mirror maps y in [3, 48) to [-47, -2); the full-height tile of 48 grows to 64,
  // and its origin of 1 drops by 64 to -63.
  v.copy_transformed(&p.siz, 0, 0, false, true, false);
  EXPECT_EQ(int_of(&v, "Stiles", 0, 0), 64);
  EXPECT_EQ(int_of(&v, "Sorigin", 0, 0), -47);
  EXPECT_EQ(int_of(&v, "Stile_origin", 0, 0), -63);
}

TEST(TransformedCopies, CodingStyleQuantisationAndProgression) {
  stream_params p(3, 2);
  p.cod->set("Clevels", 0, 0, 3);
  p.cod->set("Cblk", 0, 0, 16);
  p.cod->set("Cblk", 0, 1, 64);
  p.cod->set("Calign_blk_last", 0, 0, true);
  p.cod->set("Calign_blk_last", 0, 1, false);
  for (int r = 0; r < 4; ++r) {
    p.cod->set("Cprecincts", r, 0, 256 >> r);
    p.cod->set("Cprecincts", r, 1, 128 >> r);
  }
  p.cod->set("Cycc", 0, 0, true);
  cod_params c;
  // Drops one component and 2 of the 3 levels, transposes and flips horizontally. Levels 3 - 2 =
  // 1; block size (16, 64) becomes (64, 16); new precinct record 0 is old record 2, (64, 32),
  // transposed to (32, 64).
  c.copy_transformed(p.cod, 1, 2, true, false, true);
  EXPECT_EQ(int_of(&c, "Clevels"), 1);
  EXPECT_EQ(int_of(&c, "Cycc"), 0);  // components skipped
  EXPECT_EQ(int_of(&c, "Cblk", 0, 0), 64);
  EXPECT_EQ(int_of(&c, "Cblk", 0, 1), 16);
  EXPECT_EQ(c.count_records("Cprecincts"), 2);
  EXPECT_EQ(int_of(&c, "Cprecincts", 0, 0), 32);  // record 2, transposed
  EXPECT_EQ(int_of(&c, "Cprecincts", 0, 1), 64);
  EXPECT_EQ(int_of(&c, "Calign_blk_last", 0, 0), 0);  // from the horizontal flag, not flipped
  EXPECT_EQ(int_of(&c, "Calign_blk_last", 0, 1), 0);  // from the vertical flag, flipped
  cod_params twice;
  cod_params once;
  // Transposing twice must give back the original precinct records and alignment flags.
  once.copy_transformed(p.cod, 0, 0, true, false, false);
  twice.copy_transformed(&once, 0, 0, true, false, false);
  for (int r = 0; r < 4; ++r)
    for (int d = 0; d < 2; ++d)
      EXPECT_EQ(int_of(&twice, "Cprecincts", r, d), int_of(p.cod, "Cprecincts", r, d));
  EXPECT_EQ(int_of(&twice, "Calign_blk_last", 0, 0), 1);

  // Seven ranging records 10 to 16. On transposition, records 1 and 2 swap, as do 4 and 5, while
  // 0, 3 and 6 stay, as the swapped table shows.
  for (int b = 0; b < 7; ++b) p.qcd->set("Qabs_ranges", b, 0, 10 + b);
  qcd_params q;
  q.copy_transformed(p.qcd, 0, 0, true, false, false);
  const int swapped[] = {10, 12, 11, 13, 15, 14, 16};
  for (int b = 0; b < 7; ++b) EXPECT_EQ(int_of(&q, "Qabs_ranges", b), swapped[b]) << b;
  qcd_params q2;
  q2.copy_transformed(&q, 0, 0, true, false, false);
  for (int b = 0; b < 7; ++b) EXPECT_EQ(int_of(&q2, "Qabs_ranges", b), 10 + b) << b;

  // Record 0 covers components [1, 3); record 1 is {1, 1, 1, 4, 2, 1}, covering only component 1.
  set_poc(p.poc, {0, 1, 2, 3, 3, 1});
  for (int f = 0; f < 6; ++f) p.poc->set("Porder", 1, f, f == 4 ? 2 : f == 3 ? 4 : 1);
  poc_params o;
  // Discarding 2 components lowers component bounds by 2: record 0 keeps component 0 only, and
  // record 1 has no component left, so its layer bound drops to 0.
  o.copy_transformed(p.poc, 2, 0, false, false, false);
  EXPECT_EQ(int_of(&o, "Porder", 0, 1), 0);
  EXPECT_EQ(int_of(&o, "Porder", 0, 4), 1);
  EXPECT_EQ(int_of(&o, "Porder", 0, 2), 2);
  EXPECT_EQ(int_of(&o, "Porder", 1, 4), 1);  // nothing left of components 1 to 2
  EXPECT_EQ(int_of(&o, "Porder", 1, 2), 0);

  // The shift is set on the main-header component-1 object and copied under every transform.
  p.rgn->resolve(-1, 1, 0, false)->set("Rshift", 0, 0, 9);
  rgn_params r;
  r.copy_transformed(p.rgn->find_exact(-1, 1, 0), 0, 0, true, true, true);
  EXPECT_EQ(int_of(&r, "Rshift"), 9);
}

TEST(TransformedCopies, RegistrationOffsets) {
  stream_params p;
  for (int c = 0; c < 3; ++c) {
    // Component c gets offsets (0.125 × c, 0.5), so component 2 holds (0.25, 0.5).
    p.crg->set("CRGoffset", c, 0, 0.125 * c);
    p.crg->set("CRGoffset", c, 1, 0.5);
  }
  crg_params t;
  // Dropping component 0 leaves two records, and transposition swaps the fields, so record 1 reads
  // (0.5, 0.25).
  t.copy_transformed(p.crg, 1, 0, true, false, false);
  float v = 0;
  ASSERT_EQ(t.count_records("CRGoffset"), 2);
  ASSERT_TRUE(t.get("CRGoffset", 1, 1, v));
  EXPECT_EQ(v, 0.25f);
  ASSERT_TRUE(t.get("CRGoffset", 1, 0, v));
  EXPECT_EQ(v, 0.5f);
  crg_params last;
  // Discarding 5 of 3 components does not raise an error here; one record remains, holding the
  // last component's untransposed offsets.
  last.copy_transformed(p.crg, 5, 0, false, false, false);
  ASSERT_EQ(last.count_records("CRGoffset"), 1);
  ASSERT_TRUE(last.get("CRGoffset", 0, 0, v));
  EXPECT_EQ(v, 0.25f);
}

}  // namespace
