// Turns a form's, page's or Type 3 glyph's content into page objects by running the content
// interpreter over it in slices, so that callers can interleave the work and stop between slices.
#ifndef PDF_CONTENT_LOADER_H_
#define PDF_CONTENT_LOADER_H_

#include <cstdint>

#include "base/geometry.h"
#include "base/pause_check.h"
#include "pdf/page_objects.h"
#include "pdf/stream_contents.h"

class CPDF_ContentInterpreter;

class CPDF_ContentLoader : public CQX_Object {
 public:
  enum Status { kReady = 0, kToBeContinued = 1, kDone = 2 };
  enum Phase { kGettingContent = 1, kParsing = 2, kFinishing = 3 };
  // Page objects parsed per slice.
  static constexpr uint32_t kSliceBudget = 100;

  CPDF_ContentLoader() = default;
  ~CPDF_ContentLoader();
  CPDF_ContentLoader(const CPDF_ContentLoader&) = delete;
  CPDF_ContentLoader& operator=(const CPDF_ContentLoader&) = delete;

  void Clear();
  void StartForm(CPDF_FormContent* form, const CPDF_InterpreterState* states,
                 const CQX_Matrix2x3* parent_matrix, CPDF_Type3Char* type3_char,
                 const CPDF_ParseOptions* options, int level);
  // A page's content: the single stream, or each stream of the "Contents" array joined.
  void StartPage(CPDF_FormContent* page, CPDF_StreamObject* single, CPDF_ArrayObject* contents,
                 const CPDF_ParseOptions* options);
  void Continue(IQX_PauseCheck* pause);

  int GetStatus() const { return status_; }
  CPDF_ContentInterpreter* GetInterpreter() const { return interpreter_; }

 private:
  bool LoadNextStream();
  bool JoinStreams();
  void ParseSlice();
  void Finish();

  int status_ = kReady;
  CPDF_FormContent* holder_ = nullptr;
  int form_flag_ = 0;
  CPDF_ParseOptions options_;
  CPDF_Type3Char* type3_char_ = nullptr;
  int phase_ = 0;
  CPDF_StreamContents* single_ = nullptr;
  CPDF_StreamContents** contents_ = nullptr;
  CPDF_ArrayObject* contents_array_ = nullptr;
  uint32_t stream_count_ = 0;
  const uint8_t* data_ = nullptr;
  uint8_t* joined_ = nullptr;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
  CPDF_ContentInterpreter* interpreter_ = nullptr;
  int own_form_executions_ = 0;
};

#endif  // PDF_CONTENT_LOADER_H_
