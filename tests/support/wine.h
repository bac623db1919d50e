// Whether the Windows build of a test runs under Wine, whose sockets follow Linux in places.
#pragma once

bool RunsUnderWine();
