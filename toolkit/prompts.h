/* Ids of the class library's own prompts. The application's resource script carries their texts
   in its string table, in its own language; %1 and %2 stand for the limits. Plain defines, so the
   resource compiler reads this file too. */
#pragma once

#define AFX_IDP_FAILED_TO_LAUNCH_HELP 0xF107 /* 61703: the help viewer failed */
#define AFX_IDP_INTERNAL_FAILURE 0xF108      /* 61704: the exchange failed otherwise */
#define AFX_IDP_PARSE_INT 0xF110             /* 61712: not an integer */
#define AFX_IDP_PARSE_INT_RANGE 0xF112       /* 61714: integer outside %1..%2 */
#define AFX_IDP_PARSE_STRING_SIZE 0xF114     /* 61716: more than %1 characters */
