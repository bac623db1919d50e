/* The program's version and notices: the version block and the About box take them from here. */
#pragma once

#define QUARIX_VERSION_BINARY 1, 0, 0, 1
#define QUARIX_VERSION_TEXT "1, 0, 0, 1"
#define QUARIX_ABOUT_NAME "Quarix V1.0"
#define QUARIX_LEGAL_NOTICE "Copyright (C) 2026"
