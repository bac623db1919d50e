# -*- coding: utf-8 -*-
# Copyright (c) 2026 Quarix contributors
# MIT License (see LICENSE in the Quarix repository)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

import pytest

from ansible_collections.quarix.fleet.plugins.module_utils import quarix_cli, quarix_outcomes


def params(**given):
    base = dict(file="/var/tmp/fw.bin", targets=None, search=None, port=None, parallel=None,
                max_failures=None, canary=None, sha256=None, signature=None, trusted_keys=None,
                reply_timeout=None, quiet_ms=None, retries=None, retry_delay=None,
                wait_return=None, journal=quarix_cli.DEFAULT_JOURNAL, resume=True,
                cli="quarix-cli")
    base.update(given)
    return base


JOURNAL = os.path.expanduser("~/.local/state/quarix/journal.jsonl")


@pytest.mark.parametrize("given, check_mode, argv, data", [
    (dict(targets=["10.0.0.2"]), False,
     ["quarix-cli", "upgrade", "--json", "--journal", JOURNAL, "--resume",
      "--targets", "-", "/var/tmp/fw.bin"], "10.0.0.2\n"),
    (dict(targets=["10.0.0.2", "10.0.0.3:9600"], resume=False, journal="/j/site.jsonl",
          cli="/opt/quarix-cli"), False,
     ["/opt/quarix-cli", "upgrade", "--json", "--journal", "/j/site.jsonl",
      "--targets", "-", "/var/tmp/fw.bin"], "10.0.0.2\n10.0.0.3:9600\n"),
    (dict(search="127.0.0.1", quiet_ms=500), False,
     ["quarix-cli", "upgrade", "--json", "--quiet-ms", "500", "--journal", JOURNAL,
      "--resume", "--search", "127.0.0.1", "--yes", "/var/tmp/fw.bin"], None),
    (dict(targets=["10.0.0.2"], search="127.0.0.1"), True,
     ["quarix-cli", "upgrade", "--json", "--journal", JOURNAL, "--resume", "--dry-run",
      "--targets", "-", "--search", "127.0.0.1", "--yes", "/var/tmp/fw.bin"], "10.0.0.2\n"),
    (dict(targets=["d"], port=9600, parallel=8, max_failures=0, canary=1, sha256="ab" * 32,
          signature="/s.sig", trusted_keys="/k", reply_timeout=30, retries=2, retry_delay=1,
          wait_return=60),
     False,
     ["quarix-cli", "upgrade", "--json", "--port", "9600", "--parallel", "8",
      "--max-failures", "0", "--canary", "1", "--sha256", "ab" * 32, "--signature", "/s.sig",
      "--trusted-keys", "/k", "--reply-timeout", "30", "--retries", "2", "--retry-delay", "1",
      "--wait-return", "60", "--journal", JOURNAL, "--resume", "--targets", "-",
      "/var/tmp/fw.bin"], "d\n"),
])
def test_upgrade_command(given, check_mode, argv, data):
    assert quarix_cli.upgrade_command(params(**given), check_mode) == (argv, data)


@pytest.mark.parametrize("targets, problem", [
    (["10.0.0.2", " 10.0.0.3:9600 ", "site-7-gateway"], None),
    (None, None),
    (["10.0.0.2", "10.0.0.3\n10.0.0.4"],
     "targets: element 2, '10.0.0.3\\n10.0.0.4', holds a line break; each element is one target"),
    (["10.0.0.3\r\n"],
     "targets: element 1, '10.0.0.3\\r\\n', holds a line break; each element is one target"),
    (["10.0.0.3\u202810.0.0.4"],
     "targets: element 1, '10.0.0.3\\u202810.0.0.4', holds a line break; each element is one "
     "target"),
    (["10.0.0.3\x00.4"],
     "targets: element 1, '10.0.0.3\\x00.4', holds a NUL; each element is one target"),
    (["10.0.0.2", "# rack 3"],
     "targets: element 2, '# rack 3', names no target (it is empty or only a comment)"),
    (["  #10.0.0.2"],
     "targets: element 1, '  #10.0.0.2', names no target (it is empty or only a comment)"),
    ([" "], "targets: element 1, ' ', names no target (it is empty or only a comment)"),
    ([""], "targets: element 1, '', names no target (it is empty or only a comment)"),
])
def test_targets_problem_names_the_element_that_is_not_one_target(targets, problem):
    assert quarix_cli.targets_problem(targets) == problem


def device(address, outcome, **more):
    d = dict(address=address, port=9500, outcome=outcome, status_text="text of " + outcome)
    d.update(more)
    return d


def report(*devices, **more):
    r = dict(file="/var/tmp/fw.bin", file_bytes=4, sha256="ab" * 32, signed_by=None,
             devices=list(devices))
    r.update(more)
    return json.dumps(r) + "\n"


def test_upgrade_result_changed_only_when_a_device_was_upgraded():
    done = quarix_cli.upgrade_result(
        0, report(device("10.0.0.2", "succeeded"), device("10.0.0.3", "already_upgraded")),
        "", False)
    assert (done["changed"], done["failed"], done["upgraded"], done["already_upgraded"]) == \
        (True, False, 1, 1)
    assert done["sha256"] == "ab" * 32 and len(done["devices"]) == 2
    again = quarix_cli.upgrade_result(
        0, report(device("10.0.0.2", "already_upgraded"), device("10.0.0.3", "already_upgraded")),
        "", False)
    assert (again["changed"], again["failed"], again["upgraded"]) == (False, False, 0)


@pytest.mark.parametrize("outcome, bytes_sent, changed", [
    ("succeeded", 4, True),
    # The whole image reached the device: whatever it said next, it may be writing it.
    ("no_reply", 4, True),
    ("device_failed", 4, True),
    ("failed", 4, True),
    ("interrupted", 4, True),
    # Less than the image, or nothing, reached it.
    ("failed", 2, False),
    ("device_failed", 0, False),
    ("sending_failed", 3, False),
    ("interrupted", 1, False),
    ("not_connected", 0, False),
    ("not_started", 0, False),
    ("already_upgraded", 0, False),
])
def test_upgrade_result_is_changed_for_a_device_that_received_the_whole_image(
        outcome, bytes_sent, changed):
    result = quarix_cli.upgrade_result(
        7, report(device("10.0.0.2", outcome, bytes_sent=bytes_sent),
                  device("10.0.0.3", "not_connected", bytes_sent=0)), "", False)
    assert result["changed"] == changed


def test_upgrade_result_fails_naming_each_device_that_did_not_succeed():
    result = quarix_cli.upgrade_result(
        7, report(device("10.0.0.2", "succeeded"),
                  device("10.0.0.3", "device_failed", detail="status 3"),
                  device("10.0.0.4", "not_started", detail="2 devices failed")),
        "", False)
    assert result["failed"] and result["changed"]
    assert [d["address"] for d in result["failed_devices"]] == ["10.0.0.3", "10.0.0.4"]
    assert result["msg"] == ("2 of 3 devices did not succeed: 10.0.0.3:9500 device_failed "
                             "(status 3), 10.0.0.4:9500 not_started (2 devices failed)")


def test_upgrade_result_fails_on_a_device_that_took_the_image_but_did_not_answer_again():
    result = quarix_cli.upgrade_result(
        7, report(device("10.0.0.2", "succeeded", bytes_sent=4, returned_after=2.1),
                  device("10.0.0.3", "did_not_return", bytes_sent=4,
                         detail="no answer within 5 s")), "", False)
    assert result["failed"] and result["changed"] and result["upgraded"] == 1
    assert [d["address"] for d in result["failed_devices"]] == ["10.0.0.3"]
    assert result["msg"] == ("1 of 2 devices did not succeed: 10.0.0.3:9500 did_not_return "
                             "(no answer within 5 s)")


def test_upgrade_result_in_check_mode_counts_what_would_be_upgraded():
    result = quarix_cli.upgrade_result(
        0, report(device("10.0.0.2", "would_be_upgraded"), device("10.0.0.3", "already_upgraded"),
                  dry_run=True), "", True)
    assert (result["changed"], result["failed"], result["upgraded"]) == (True, False, 1)
    nothing = quarix_cli.upgrade_result(
        0, report(device("10.0.0.2", "already_upgraded"), dry_run=True), "", True)
    assert (nothing["changed"], nothing["failed"]) == (False, False)


@pytest.mark.parametrize("rc, stdout, stderr, msg", [
    (2, "", "quarix-cli upgrade: --port: '+9500' is not a whole number from 0 to 65535\n"
     "Run with --help for more information.\n",
     "quarix-cli upgrade: --port: '+9500' is not a whole number from 0 to 65535"),
    (4, report(device("10.0.0.2", "not_started"), error="the firmware file is empty"),
     "quarix-cli: /var/tmp/fw.bin: the firmware file is empty\n",
     "quarix-cli: /var/tmp/fw.bin: the firmware file is empty"),
    (4, report(error="no signature"), "", "no signature (quarix-cli exited with 4)"),
    (9, report(device("10.0.0.2", "succeeded")),
     "quarix-cli: the journal /j: No space left on device\n",
     "quarix-cli: the journal /j: No space left on device"),
    (127, "", "", "quarix-cli printed no report (quarix-cli exited with 127)"),
])
def test_upgrade_result_fails_with_quarix_cli_s_own_message(rc, stdout, stderr, msg):
    result = quarix_cli.upgrade_result(rc, stdout, stderr, False)
    assert result["failed"] and result["msg"] == msg and result["rc"] == rc


def test_search_command_and_result():
    assert quarix_cli.search_command(dict(cli="quarix-cli", local_address="127.0.0.1",
                                          quiet_ms=300)) == \
        ["quarix-cli", "search", "--json", "--quiet-ms", "300", "127.0.0.1"]
    found = quarix_cli.search_result(
        0, '[{"sequence":1,"address":"127.0.0.2","port":9500}]\n', "")
    assert found == dict(changed=False, failed=False, rc=0,
                         devices=[dict(sequence=1, address="127.0.0.2", port=9500)])
    refused = quarix_cli.search_result(2, "", "quarix-cli search: 'eth0' is not an IPv4 address\n")
    assert refused["failed"] and not refused["changed"]
    assert refused["msg"] == "quarix-cli search: 'eth0' is not an IPv4 address"


# What the quarix-cli of the build lists (quarix-cli outcomes --json), written beside this test
# when the collection is staged.
CLI_OUTCOMES = os.path.join(os.path.dirname(__file__), "cli_outcomes.json")


def test_outcomes_mean_what_quarix_cli_says():
    with open(CLI_OUTCOMES) as listing:
        rows = json.load(listing)
    listed = {}
    for row in rows:
        meaning = dict(upgraded=row["upgraded"], retryable=row["retryable"],
                       failure=row["failure"], exit_status=row["exit_status"])
        # Two outcomes may share a name (both interrupted ones): then they mean the same.
        assert listed.setdefault(row["name"], meaning) == meaning, row["name"]
    assert quarix_outcomes.OUTCOMES == listed


def test_upgrade_result_takes_success_from_the_outcome_table():
    for name, outcome in quarix_outcomes.OUTCOMES.items():
        result = quarix_cli.upgrade_result(0 if outcome["upgraded"] else 7,
                                           report(device("10.0.0.2", name)), "", False)
        assert result["failed"] == (not outcome["upgraded"]), name
