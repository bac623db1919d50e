// An edit field of a dialog: a line edit that takes input up to its limit and, in a number
// field, only digits from the keyboard. As in a Windows number field, pasting is not checked;
// the data exchange judges whatever the field holds.
#pragma once

#include "toolkit/qt/edit_input_rule.h"

#include <QLineEdit>

class DialogEdit : public QLineEdit {
public:
    DialogEdit(QWidget* parent, bool digitsOnly);

    // The program's own texts are shown whole, whatever the limit.
    void SetProgramText(const QString& text);
    void SetLimit(int units) { m_rule->SetLimit(units); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    EditInputRule* m_rule;
    bool m_digitsOnly;
};
