#ifndef BASE_PAUSE_CHECK_H_
#define BASE_PAUSE_CHECK_H_

// The question that progressive work (stretching, decoding) asks between steps; a null pause
// object never pauses.
class IQX_PauseCheck {
 public:
  virtual ~IQX_PauseCheck() = default;
  virtual bool ShouldPause() = 0;
};

#endif  // BASE_PAUSE_CHECK_H_
