# The watermark windows' bitmaps join sealdesk's images (same folder, same target).
set(watermark_image_files align_left_on.bmp align_left_off.bmp align_center_on.bmp align_center_off.bmp
    align_right_on.bmp align_right_off.bmp underline_on.bmp underline_off.bmp tree_profile_selected.bmp
    tree_node_selected.bmp tree_profile.bmp tree_node.bmp)
list(TRANSFORM watermark_image_files PREPEND ${sealdesk_images}/ OUTPUT_VARIABLE watermark_image_paths)
sealsuite_add_fixtures(
  SCRIPT resources/make_watermark_images.py ARGS ${sealdesk_images}
  OUTPUTS ${watermark_image_paths}
  COMMENT "Drawing sealdesk's watermark bitmaps")
list(APPEND sealdesk_image_paths ${watermark_image_paths})
