#ifndef QX_BASE_PAUSE_CHECK_H
#define QX_BASE_PAUSE_CHECK_H

// The question that progressive work (stretching, decoding) asks between steps; a null pause
// object never pauses.
class IQX_PauseCheck {
 public:
  virtual ~IQX_PauseCheck() = default;
  virtual bool ShouldPause() = 0;
};

#endif  // QX_BASE_PAUSE_CHECK_H
