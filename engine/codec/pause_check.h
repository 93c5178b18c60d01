// The question that progressive work asks between steps; a null pause object never pauses.
#ifndef CODEC_PAUSE_CHECK_H_
#define CODEC_PAUSE_CHECK_H_

// Kept here until the base library carries it; the guard lets that definition take over.
#ifndef QX_HAS_PAUSE_CHECK
#define QX_HAS_PAUSE_CHECK
class IQX_PauseCheck {
 public:
  virtual ~IQX_PauseCheck() = default;
  virtual bool ShouldPause() = 0;
};
#endif

#endif  // CODEC_PAUSE_CHECK_H_
