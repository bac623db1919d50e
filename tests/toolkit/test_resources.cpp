// The resources of the test dialogs: one form with three edit fields and a button, and the
// library's prompts in the wording the application ships.
#include "tests/toolkit/test_resources.h"

#include "toolkit/prompts.h"
#include "toolkit/resource_table.h"
#include "toolkit/window_styles.h"

namespace {

constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

const ControlTemplate kFormControls[] = {
    {kIdName, "Edit", "", 0, kEdit, 0, 10, 10, 80, 13},
    {kIdNumber, "Edit", "", 0, kEdit | ES_NUMBER, 0, 10, 30, 80, 13},
    {kIdHost, "Edit", "", 0, kEdit, 0, 10, 50, 80, 13},
    {kIdGo, "Button", "Go", 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 100, 10, 40, 14},
};

const DialogTemplate kDialogs[] = {
    {kFormTemplate, true, WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 0, 0, 150, 70, "Form", "Sans", 9,
     0, false, 1, kFormControls, sizeof kFormControls / sizeof kFormControls[0]},
};

const StringResource kStrings[] = {
    {AFX_IDP_FAILED_TO_LAUNCH_HELP, "启动帮助失败。"},
    {AFX_IDP_INTERNAL_FAILURE, "内部应用程序出错。"},
    {AFX_IDP_PARSE_INT, "请键入一个整数。"},
    {AFX_IDP_PARSE_INT_RANGE, "“请填入一个在%1和%2之间的整数。”"},
    {AFX_IDP_PARSE_STRING_SIZE, "“请填入不多于%1个的字符。”"},
};

} // namespace

const ResourceTable& ApplicationResources() {
    static const ResourceTable table{
        0x0804,  kDialogs, 1,       kStrings, sizeof kStrings / sizeof kStrings[0],
        nullptr, 0,        nullptr, 0};
    return table;
}
