/*
 * A line edit whose validator, an EditInputRule, measures a change against the text held before
 * it. The textChanged connection keeps that text current, so the room for an over-long text
 * shrinks as it is shortened.
 */
#include "toolkit/qt/dialog_edit.h"

#include <QKeyEvent>

DialogEdit::DialogEdit(QWidget* parent, bool digitsOnly)
    : QLineEdit(parent), m_rule(new EditInputRule(this)), m_digitsOnly(digitsOnly) {
    setValidator(m_rule);
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_rule->SetCurrentText(text); });
}

void DialogEdit::SetProgramText(const QString& text) {
    // The rule must learn the text first, because setText() runs the validator. With a limit of 10
    // and a text of 15 units, it then allows 15 and cuts nothing.
    m_rule->SetCurrentText(text);
    setText(text);
}

void DialogEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    const QChar first = typed.isEmpty() ? QChar() : typed.front();
    if (m_digitsOnly && !command && first.isPrint() &&
        (first < QLatin1Char('0') || first > QLatin1Char('9'))) {
        // Taken and dropped, as the number field drops a typed letter.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
