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


def test_search_is_never_changed(run):
    ended, calls = run(search, dict(local_address="127.0.0.1"),
                       stdout='[{"sequence":1,"address":"127.0.0.2","port":9500}]')
    assert not ended.failed and not ended.result["changed"]
    assert ended.result["devices"][0]["address"] == "127.0.0.2"
    assert calls[0][0] == ["quarix-cli", "search", "--json", "127.0.0.1"]
