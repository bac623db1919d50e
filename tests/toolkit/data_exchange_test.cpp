// Data exchange over a dialog of the fake back end: order, storing before checking, stopping at
// the first failure, the prompts and where the focus goes.
#include "tests/toolkit/fake_backend.h"
#include "tests/toolkit/test_resources.h"
#include "toolkit/toolkit.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

// A form with two limited texts around a ranged number, so that a failure in the middle shows both
// that the field before it was stored and that the one after it was not.
class FormDialog : public CDialog {
public:
    FormDialog() : CDialog(kFormTemplate) {}

    CString m_name = "ab";
    int m_number = 9500;
    CString m_host = "h";
    // Makes the next exchange throw, in place of really running out of memory.
    bool m_exhaustMemory = false;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        if (m_exhaustMemory) {
            throw std::bad_alloc();
        }
        // Each DDV check follows the DDX call of its own field, since a failed check puts the
        // focus on the control exchanged last. The same function serves both directions: it writes
        // the members out when the dialog starts and reads them back on UpdateData(TRUE).
        DDX_Text(pDX, kIdName, m_name);
        DDV_MaxChars(pDX, m_name, 5);
        DDX_Text(pDX, kIdNumber, m_number);
        DDV_MinMaxInt(pDX, m_number, 0, 65535);
        DDX_Text(pDX, kIdHost, m_host);
        DDV_MaxChars(pDX, m_host, 3);
    }
};

class DataExchangeTest : public ::testing::Test {
protected:
    // The fake back end keeps its operator and boxes in globals, so they are cleared on both sides
    // of a test.
    void SetUp() override { fake::Reset(); }
    void TearDown() override { fake::Reset(); }

    // Shows the dialog; `act` runs while it is up.
    void Run(FormDialog& dialog, const std::function<void(fake::Dialog&)>& act) {
        // The operator runs inside DoModal, so act has finished when Run returns and may capture
        // the caller's locals by reference.
        fake::SetOperator(act);
        dialog.DoModal();
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : fake::MessageBoxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }
};

TEST_F(DataExchangeTest, InitialisationWritesMembersAndSetsInputLimits) {
    FormDialog dialog;
    // The operator runs after the Init event, so the controls already hold the members' values.
    Run(dialog, [](fake::Dialog& d) {
        EXPECT_EQ(d.Find(kIdName)->text, "ab");
        EXPECT_EQ(d.Find(kIdNumber)->text, "9500");
        EXPECT_EQ(d.Find(kIdHost)->text, "h");
        EXPECT_EQ(d.Find(kIdName)->limit, 5);
        // The range check sets no input limit, so the number's control keeps the fake's -1.
        EXPECT_EQ(d.Find(kIdNumber)->limit, -1);
        EXPECT_EQ(d.Find(kIdHost)->limit, 3);
    });
    EXPECT_TRUE(fake::MessageBoxes().empty());
}

// One row: the texts typed into the three controls, the prompt expected and the members
// afterwards. Members not reached keep the values FormDialog starts with: 9500 and "h".
struct Failure {
    const char* name;
    const char* number;
    const char* host;
    std::string prompt; // "" when the exchange succeeds
    // Not looked at when prompt is empty; the rows that succeed give 0.
    int focused;
    // Member values after the exchange.
    std::string nameAfter;
    int numberAfter;
    std::string hostAfter;
    friend void PrintTo(const Failure& f, std::ostream* os) {
        *os << '"' << f.name << "\", \"" << f.number << "\", \"" << f.host << '"';
    }
};

class DataExchangeFailureTest : public DataExchangeTest,
                                public ::testing::WithParamInterface<Failure> {};

TEST_P(DataExchangeFailureTest, StopsAtTheFirstFailingField) {
    const Failure& f = GetParam();
    FormDialog dialog;
    BOOL ok = TRUE;
    Run(dialog, [&](fake::Dialog& d) {
        // Puts the text straight into the control. The fake records a limit but does not enforce
        // it, so \"abcdef\" gets past the limit of 5 and reaches the check.
        d.Find(kIdName)->text = f.name;
        d.Find(kIdNumber)->text = f.number;
        d.Find(kIdHost)->text = f.host;
        ok = dialog.UpdateData(TRUE);
        if (!f.prompt.empty()) {
            // Checked while the dialog is up: RunModalDialog clears the focus and destroys the
            // controls before Run returns.
            EXPECT_EQ(fake::FocusedId(), f.focused);
            EXPECT_TRUE(d.Find(f.focused)->allSelected);
        }
    });
    EXPECT_EQ(ok, f.prompt.empty() ? TRUE : FALSE);
    if (f.prompt.empty()) {
        EXPECT_TRUE(fake::MessageBoxes().empty());
    } else {
        // Comparing the whole list also proves that one failure gives one prompt, not one for each
        // later field.
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{f.prompt});
    }
    EXPECT_EQ(dialog.m_name.Utf8(), f.nameAfter);
    EXPECT_EQ(dialog.m_number, f.numberAfter);
    EXPECT_EQ(dialog.m_host.Utf8(), f.hostAfter);
}

// The last failing row, traced: \"a\" passes the limit of 5, \"1\" lies within 0 to 65535, and
// \"wxyz\" is stored before its 4 characters are found to exceed 3. So all three members change
// although UpdateData returns FALSE.
INSTANTIATE_TEST_SUITE_P(
    Fields, DataExchangeFailureTest,
    ::testing::Values(
        Failure{"abcde", " 80 ", "xyz", "", 0, "abcde", 80, "xyz"},
        // Stored first, then found too long; the fields after it are not read.
        Failure{"abcdef", "80", "xyz", "“请填入不多于5个的字符。”", kIdName, "abcdef", 9500, "h"},
        // Not a number: the member keeps its value.
        Failure{"a", "", "xyz", "请键入一个整数。", kIdNumber, "a", 9500, "h"},
        Failure{"a", "12a", "xyz", "请键入一个整数。", kIdNumber, "a", 9500, "h"},
        Failure{"a", "+0", "xyz", "请键入一个整数。", kIdNumber, "a", 9500, "h"},
        // Out of range: the number is stored before the check.
        Failure{"a", "65536", "xyz", "“请填入一个在0和65535之间的整数。”", kIdNumber, "a", 65536,
                "h"},
        Failure{"a", "-1", "xyz", "“请填入一个在0和65535之间的整数。”", kIdNumber, "a", -1, "h"},
        Failure{"a", "99999999999", "xyz", "“请填入一个在0和65535之间的整数。”", kIdNumber, "a",
                2147483647, "h"},
        Failure{"a", "1", "wxyz", "“请填入不多于3个的字符。”", kIdHost, "a", 1, "wxyz"},
        // Lengths count characters, not bytes.
        Failure{"端口地址五", "1", "中文字", "", 0, "端口地址五", 1, "中文字"}));

// Both values break their rules, 12 characters against 5 and 70000 against 65535, yet the checks
// act only when reading, so the dialog opens with no prompt.
TEST_F(DataExchangeTest, WritingNeverValidates) {
    FormDialog dialog;
    dialog.m_name = "far too long";
    dialog.m_number = 70000;
    Run(dialog, [&](fake::Dialog& d) {
        EXPECT_EQ(d.Find(kIdName)->text, "far too long");
        EXPECT_EQ(d.Find(kIdNumber)->text, "70000");
    });
    EXPECT_TRUE(fake::MessageBoxes().empty());
}

TEST_F(DataExchangeTest, ExhaustedMemoryShowsTheInternalFailurePrompt) {
    FormDialog dialog;
    BOOL ok = TRUE;
    Run(dialog, [&](fake::Dialog&) {
        // Set only once the dialog is up, because the exchange at Init runs the same
        // DoDataExchange and would throw there.
        dialog.m_exhaustMemory = true;
        ok = dialog.UpdateData(TRUE);
    });
    // The exception does not escape UpdateData: it becomes a prompt and a FALSE.
    EXPECT_EQ(ok, FALSE);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"内部应用程序出错。"});
}

TEST_F(DataExchangeTest, PromptsCarryTheExclamationIconAndTheProgramsName) {
    FormDialog dialog;
    Run(dialog, [&](fake::Dialog& d) {
        d.Find(kIdNumber)->text = "x";
        dialog.UpdateData(TRUE);
    });
    // ASSERT, not EXPECT: indexing the list below needs an entry.
    ASSERT_EQ(fake::MessageBoxes().size(), 1u);
    EXPECT_EQ(fake::MessageBoxes()[0].caption, "toolkit_tests");
    EXPECT_EQ(fake::MessageBoxes()[0].type, MB_OK | MB_ICONEXCLAMATION);
}

// Fills the prompts directly, without a dialog: the two-argument form puts -5 and 5 in order, and
// a negative number keeps its sign.
TEST(FormatStringTest, ReplacesEachPlaceholder) {
    CString text;
    AfxFormatString2(text, AFX_IDP_PARSE_INT_RANGE, "-5", "5");
    EXPECT_EQ(text.Utf8(), "“请填入一个在-5和5之间的整数。”");
    AfxFormatString1(text, AFX_IDP_PARSE_STRING_SIZE, "256");
    EXPECT_EQ(text.Utf8(), "“请填入不多于256个的字符。”");
}

} // namespace
