/*
 * Checks each corpus file that carries expected box fields against what the decoder's box reader
 * and JP2 source report, and skips files whose fields are absent. The first pass walks the
 * top-level boxes with jp2_input_box and descends into the JP2 header box to list its sub-boxes.
 * The second pass opens a new memory source and family source over the same bytes and reads the
 * header through jp2_source. It then compares the dimensions, colour specification, palette,
 * channel definitions, component mapping and resolution with the expected values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "jp2_files.h"
#include "jpx/jp2_source.h"

namespace {

// Box structure and header fields as the decoder reads them, against jpylyzer's report.
TEST(Jp2FilesTest, BoxesReadAsJpylyzerReadsThem) {
  for (const Jp2File& file : kJp2Files) {
    const Jp2BoxFields& expect = file.fields;
    if (!expect.present) continue;
    SCOPED_TRACE(file.name);
    j2k_simple_mem_source mem(file.bytes, file.size);
    jp2_family_src family;
    family.open(&mem);

    // Top level and the JP2 header's sub-boxes.
    std::vector<uint32_t> top, sub;
    jp2_input_box box;
    // open_next moves to the following sibling box, and the loop ends when no further box opens;
    // each box is closed before that call.
    for (bool open = box.open(&family, jp2_locator()); open; open = box.open_next()) {
      top.push_back(box.get_box_type());
      if (box.get_box_type() == jp2_header_4cc) {
        jp2_input_box inner;
        // Opening on the header box yields its sub-boxes one after another until none is left;
        // each is closed before the next open.
        while (inner.open(&box)) {
          sub.push_back(inner.get_box_type());
          inner.close();
        }
      }
      box.close();
    }
    EXPECT_EQ(top, std::vector<uint32_t>(expect.top, expect.top + expect.top_count)) << file.name;
    EXPECT_EQ(sub, std::vector<uint32_t>(expect.jp2h, expect.jp2h + expect.jp2h_count))
        << file.name;

    jp2_family_src family2;
    j2k_simple_mem_source mem2(file.bytes, file.size);
    family2.open(&mem2);
    jp2_source source;
    ASSERT_TRUE(source.open(&family2, jp2_locator())) << file.name;
    ASSERT_TRUE(source.read_header()) << file.name;
    const jp2_dimensions* dims = source.access_dimensions();
    EXPECT_EQ(dims->get_height(), expect.height) << file.name;
    EXPECT_EQ(dims->get_width(), expect.width) << file.name;
    EXPECT_EQ(dims->component_count(), expect.nc) << file.name;
    EXPECT_EQ(dims->bit_depth(0), expect.bpc) << file.name;
    const jp2_colour* colour = source.access_colour();
    // Method 1 is an enumerated colour space and is compared exactly; for any other method only
    // the reported space being at or above JP2_iccLUM_SPACE is required.
    if (expect.meth == 1) {
      EXPECT_EQ(colour->get_space(), expect.enumcs) << file.name;
    } else {
      EXPECT_GE(colour->get_space(), JP2_iccLUM_SPACE) << file.name;
    }
    const jp2_palette* palette = source.access_palette();
    EXPECT_EQ(palette->entry_count(), expect.ne) << file.name;
    for (int i = 0; i < expect.palette_count; ++i) {
      // The expected palette is flattened entry by entry, so with 3 LUTs index 5 is entry 1,
      // column 2.
      int entry = i / palette->lut_count(), column = i % palette->lut_count();
      QX_INT32 raw = palette->raw_entry(column, entry);
      // Flipping the top bit turns the stored value into an unsigned offset, and the top 8 bits
      // are kept: raw 0 gives 128, and raw 0x7F000000 gives 255.
      int value = static_cast<int>((static_cast<QX_UINT32>(raw) ^ 0x80000000u) >> 24);
      EXPECT_EQ(value, expect.palette[i]) << file.name << " entry " << i;
    }
    const j2_channels* channels = source.access_channels();
    // Definitions come in triples (channel, type, association); only colour channels (type 0) with
    // a nonzero association are checked, and association n maps to record n - 1.
    for (int i = 0; i < expect.cdef_count; i += 3) {
      int channel = expect.cdef[i], type = expect.cdef[i + 1], assoc = expect.cdef[i + 2];
      if (type != 0 || assoc == 0) continue;
      EXPECT_EQ(channels->record(assoc - 1).channel[0], channel) << file.name;
    }
    // Mapping entries come in pairs (component, column), one pair per channel, so channel i / 2 is
    // asked for its source.
    for (int i = 0; i < expect.cmap_count; i += 2) {
      QX_INT32 comp, column, cs;
      ASSERT_TRUE(channels->colour_source(i / 2, comp, column, cs)) << file.name;
      EXPECT_EQ(comp, expect.cmap[i]) << file.name;
      EXPECT_EQ(column, expect.cmap[i + 1]) << file.name;
    }
    // The flag true gives the value compared with the display resolution; false gives the one
    // compared with the capture resolution.
    EXPECT_FLOAT_EQ(source.access_resolution()->vertical_resolution(true), expect.display_res);
    EXPECT_FLOAT_EQ(source.access_resolution()->vertical_resolution(false), expect.capture_res);
  }
}

}  // namespace
