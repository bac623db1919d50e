# -*- coding: utf-8 -*-
# Copyright (c) 2026 Quarix contributors
# MIT License (see LICENSE in the Quarix repository)
"""What each outcome of quarix-cli upgrade means, as quarix-cli outcomes --json lists it.

A unit test holds this table against the one the quarix-cli of the build prints, so the two
cannot disagree unseen.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

# name -> upgraded: the device holds the image; retryable: --retries sends the image again;
# failure: the device's exchange failed; exit_status: that of a single upgrade ending so, 0
# where nothing failed.
OUTCOMES = {
    "not_connected": dict(upgraded=False, retryable=True, failure=True, exit_status=3),
    "sending_failed": dict(upgraded=False, retryable=True, failure=True, exit_status=4),
    "succeeded": dict(upgraded=True, retryable=False, failure=False, exit_status=0),
    "device_failed": dict(upgraded=False, retryable=False, failure=True, exit_status=5),
    "no_reply": dict(upgraded=False, retryable=False, failure=True, exit_status=6),
    "failed": dict(upgraded=False, retryable=False, failure=True, exit_status=1),
    "did_not_return": dict(upgraded=False, retryable=False, failure=True, exit_status=10),
    "not_started": dict(upgraded=False, retryable=False, failure=False, exit_status=7),
    "interrupted": dict(upgraded=False, retryable=False, failure=True, exit_status=130),
    "already_upgraded": dict(upgraded=True, retryable=False, failure=False, exit_status=0),
    "would_be_upgraded": dict(upgraded=False, retryable=False, failure=False, exit_status=0),
}
