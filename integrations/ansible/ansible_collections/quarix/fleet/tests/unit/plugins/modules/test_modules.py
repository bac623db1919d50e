# -*- coding: utf-8 -*-
# Copyright (c) 2026 Quarix contributors
# MIT License (see LICENSE in the Quarix repository)
"""The modules as Ansible runs them: arguments in, quarix-cli run, a result out."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import stat

import pytest

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.quarix.fleet.plugins.modules import search, upgrade


class Exit(Exception):
    def __init__(self, failed, result):
        super(Exit, self).__init__(result)
        self.failed = failed
        self.result = result


@pytest.fixture
def run(monkeypatch):
    """run(module, args, rc, stdout, stderr): the module's result and quarix-cli's calls."""
    def exit_json(self, **result):
        raise Exit(False, result)

    def fail_json(self, **result):
        raise Exit(True, result)

    monkeypatch.setattr(basic.AnsibleModule, "exit_json", exit_json)
    monkeypatch.setattr(basic.AnsibleModule, "fail_json", fail_json)

    def run_module(module, args, rc=0, stdout="", stderr=""):
        calls = []

        def run_command(self, argv, data=None, binary_data=False):
            calls.append((argv, data))
            return rc, stdout, stderr

        monkeypatch.setattr(basic.AnsibleModule, "run_command", run_command)
        monkeypatch.setattr(basic, "_ANSIBLE_ARGS", to_bytes(json.dumps({"ANSIBLE_MODULE_ARGS": args})))
        with pytest.raises(Exit) as ended:
            module.main()
        return ended.value, calls

    return run_module


def fleet_report(*outcomes):
    return json.dumps(dict(sha256="cd" * 32, signed_by="ef" * 32, devices=[
        dict(address="127.0.0.%d" % (n + 2), port=9500, outcome=o) for n, o in enumerate(outcomes)]))


def test_upgrade_makes_the_journal_folder_private_and_reports_the_run(run, tmp_path):
    journal = tmp_path / "state" / "quarix" / "journal.jsonl"
    ended, calls = run(upgrade, dict(file="/fw.bin", targets=["127.0.0.2", "127.0.0.3"],
                                     journal=str(journal)),
                       stdout=fleet_report("succeeded", "already_upgraded"))
    assert not ended.failed and ended.result["changed"]
    assert ended.result["signed_by"] == "ef" * 32
    assert stat.S_IMODE(os.stat(str(journal.parent)).st_mode) == 0o700
    argv, data = calls[0]
    assert argv[argv.index("--journal") + 1] == str(journal)
    assert data == "127.0.0.2\n127.0.0.3\n"


def test_upgrade_in_check_mode_makes_nothing_and_asks_for_a_dry_run(run, tmp_path):
    journal = tmp_path / "state" / "journal.jsonl"
    ended, calls = run(upgrade, dict(file="/fw.bin", targets=["127.0.0.2"], journal=str(journal),
                                     _ansible_check_mode=True),
                       stdout=fleet_report("would_be_upgraded"))
    assert not ended.failed and ended.result["changed"]
    assert "--dry-run" in calls[0][0]
    assert not journal.parent.exists()


def test_upgrade_fails_when_a_device_failed_and_needs_a_target(run, tmp_path):
    ended, _ = run(upgrade, dict(file="/fw.bin", targets=["127.0.0.2", "127.0.0.3"],
                                 journal=str(tmp_path / "j")),
                   rc=7, stdout=fleet_report("succeeded", "no_reply"))
    assert ended.failed and ended.result["changed"]
    assert "127.0.0.3:9500 no_reply" in ended.result["msg"]
    ended, calls = run(upgrade, dict(file="/fw.bin", journal=str(tmp_path / "j")))
    assert ended.failed and "targets, search" in ended.result["msg"] and not calls


def test_upgrade_refuses_an_element_of_targets_that_is_not_one_target(run, tmp_path):
    ended, calls = run(upgrade, dict(file="/fw.bin", targets=["127.0.0.2\n127.0.0.3"],
                                     journal=str(tmp_path / "j")))
    assert ended.failed and not ended.result["changed"] and not calls
    assert ended.result["msg"] == ("targets: element 1, '127.0.0.2\\n127.0.0.3', holds a line "
                                   "break; each element is one target")
    assert not (tmp_path / "j").exists()


EMPTY_SEARCH = json.dumps(dict(sha256="cd" * 32, signed_by=None, devices=[],
                               error="no device to upgrade"))


@pytest.mark.parametrize("allow_empty, check_mode", [
    (False, False), (False, True), (True, False), (True, True)])
def test_upgrade_of_a_search_that_found_no_device_fails_unless_allowed(
        run, tmp_path, allow_empty, check_mode):
    ended, calls = run(upgrade, dict(file="/fw.bin", search="10.1.2.3", allow_empty=allow_empty,
                                     journal=str(tmp_path / "j"), _ansible_check_mode=check_mode),
                       rc=8, stdout=EMPTY_SEARCH,
                       stderr="Found 0 devices on 10.1.2.3's network:\n"
                              "quarix-cli upgrade: no device to upgrade\n")
    assert ended.failed != allow_empty
    # Ansible takes a result with a status other than 0 and no failed: false as failed.
    assert ended.result.get("failed") is (False if allow_empty else None)
    assert ended.result["msg"] == "no device answered the search on 10.1.2.3"
    assert not ended.result["changed"] and ended.result["devices"] == []
    assert len(calls) == 1


@pytest.mark.parametrize("rc, stdout, stderr, msg", [
    # Refused before the search: the file's own message, even with allow_empty.
    (4, json.dumps(dict(devices=[], error="the firmware file is empty")),
     "quarix-cli: /fw.bin: the firmware file is empty\n",
     "quarix-cli: /fw.bin: the firmware file is empty"),
    (3, json.dumps(dict(devices=[], error="10.1.2.3 is no address of this PC")),
     "quarix-cli upgrade: --search: 10.1.2.3 is no address of this PC\n",
     "quarix-cli upgrade: --search: 10.1.2.3 is no address of this PC"),
])
def test_upgrade_of_a_search_refused_before_it_is_no_empty_search(run, tmp_path, rc, stdout,
                                                                   stderr, msg):
    ended, _ = run(upgrade, dict(file="/fw.bin", search="10.1.2.3", allow_empty=True,
                                 journal=str(tmp_path / "j")), rc=rc, stdout=stdout, stderr=stderr)
    assert ended.failed and ended.result["msg"] == msg


def journal_line(address, outcome, sha256, port=9500):
    return json.dumps(dict(time="2026-12-01T10:00:00.000Z", address=address, port=port,
                           sha256=sha256, outcome=outcome)) + "\n"


@pytest.mark.parametrize("check_mode", [False, True])
def test_upgrade_in_diff_mode_shows_each_contacted_device_s_journal_line_and_this_run(
        run, tmp_path, check_mode):
    old, new = "aa" * 32, "cd" * 32
    journal = tmp_path / "journal.jsonl"
    journal.write_text(
        journal_line("127.0.0.2", "succeeded", old) +
        # In flight when its run ended: the line before its start says what it held.
        journal_line("127.0.0.2", "started", new) +
        journal_line("127.0.0.3", "device_failed", old) +
        journal_line("127.0.0.3", "succeeded", old, port=9600) +
        '{"address": "127.0.0.3", "port": 9500, "outc\n' +
        "[\"a foreign line\"]\n" + journal_line("127.0.0.5", "succeeded", new))
    outcome = "would_be_upgraded" if check_mode else "succeeded"
    failed = "would_be_upgraded" if check_mode else "device_failed"
    ended, _ = run(upgrade, dict(file="/fw.bin", targets=["a"], journal=str(journal),
                                 _ansible_diff=True, _ansible_check_mode=check_mode),
                   rc=0 if check_mode else 7,
                   stdout=fleet_report(outcome, failed, outcome, "already_upgraded"))
    real = "a real run" if check_mode else "this run"
    assert ended.result["diff"] == [
        dict(before_header="127.0.0.2:9500, its latest journal line",
             after_header="127.0.0.2:9500, " + real,
             before="sha256 %s\noutcome succeeded\n" % old,
             after="sha256 %s\noutcome %s\n" % (new, outcome)),
        dict(before_header="127.0.0.3:9500, its latest journal line",
             after_header="127.0.0.3:9500, " + real,
             before="sha256 %s\noutcome device_failed\n" % old,
             after="sha256 %s\noutcome %s\n" % (new, failed)),
        dict(before_header="127.0.0.4:9500, no journal line",
             after_header="127.0.0.4:9500, " + real,
             before="", after="sha256 %s\noutcome %s\n" % (new, outcome)),
    ]
    ended, _ = run(upgrade, dict(file="/fw.bin", targets=["a"], journal=str(journal)),
                   stdout=fleet_report("succeeded"))
    assert "diff" not in ended.result


def test_search_is_never_changed(run):
    ended, calls = run(search, dict(local_address="127.0.0.1"),
                       stdout='[{"sequence":1,"address":"127.0.0.2","port":9500}]')
    assert not ended.failed and not ended.result["changed"]
    assert ended.result["devices"][0]["address"] == "127.0.0.2"
    assert calls[0][0] == ["quarix-cli", "search", "--json", "127.0.0.1"]
