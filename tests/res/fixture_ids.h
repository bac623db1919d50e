// Ids and a text of the generator's fixture script, as a program's resource header has them.
#pragma once

#define IDD_FIXTURE_EX 200
#define IDD_FIXTURE_CLASSIC 201
#define IDC_FIXTURE_EDIT 1001
#define IDC_FIXTURE_BUTTON (IDC_FIXTURE_EDIT + 1)
#define IDI_FIXTURE 300
#define IDS_FIXTURE_FIRST 400
#define IDS_FIXTURE_SECOND 401
#define IDR_FIXTURE_MENU 500
#define IDM_FIXTURE_FIRST 501
#define IDM_FIXTURE_SECOND 502
#define FIXTURE_TEXT "from a macro"
