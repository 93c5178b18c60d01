// A drop-down combo box whose edit part is read-only, found in by typing: a typed character
// selects the next row that begins with it, as in a drop-down list.
#ifndef SEALSUITE_SEALDESK_FIND_BY_TYPING_COMBO_H
#define SEALSUITE_SEALDESK_FIND_BY_TYPING_COMBO_H

#include "winframe.h"

class CFindByTypingComboBox : public CComboBox {
 public:
  void PreSubclassWindow() override;

 private:
  // The edit part, which has the keyboard while the combo box has it, open or closed.
  class EditPart : public CEdit {
   protected:
    void OnChar(UINT character, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()
  };

  EditPart edit_;
};

#endif
