// How many characters (UTF-16 units) a person may put into an edit field by typing or pasting.
// Like the Windows edit control's limit, it binds input only: a text the program sets is shown
// whole, and a person may still shorten an over-long text or delete from it.
#pragma once

#include <QString>
#include <QValidator>

class EditInputRule : public QValidator {
public:
    explicit EditInputRule(QObject* parent) : QValidator(parent) {}

    void SetLimit(int limit) { m_limit = limit; }
    // The text the field holds now; a change is judged against it.
    void SetCurrentText(const QString& text) { m_current = text; }

    State validate(QString& input, int& position) const override;

private:
    int m_limit = 32767; // an edit control's limit until one is set
    QString m_current;
};
