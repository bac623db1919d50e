# -*- coding: utf-8 -*-
# Copyright (c) 2026 Quarix contributors
# MIT License (see LICENSE in the Quarix repository)
"""Runs quarix-cli on the site host and reads the one JSON document it prints."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

from ansible_collections.quarix.fleet.plugins.module_utils.quarix_outcomes import OUTCOMES

# Outcomes after which a device holds this image.
GOOD_OUTCOMES = tuple(name for name, outcome in OUTCOMES.items() if outcome["upgraded"])
# What a dry run reports without a failure: the devices it would upgrade and those that hold
# the image.
DRY_RUN_OUTCOMES = tuple(name for name, outcome in OUTCOMES.items() if outcome["exit_status"] == 0)
# Outcomes of devices this run never sent a byte of the image.
UNTOUCHED_OUTCOMES = ("not_started", "not_connected", "already_upgraded", "would_be_upgraded")
# Outcomes of devices a run did not contact, and so wrote no journal line of.
UNCONTACTED_OUTCOMES = ("not_started", "already_upgraded")
# Where str.splitlines breaks a line: each of them would end a line of quarix-cli's --targets -.
LINE_BREAKS = "\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029"

DEFAULT_JOURNAL = "~/.local/state/quarix/journal.jsonl"
# quarix-cli upgrade's exit status when it has no device to upgrade: with a search and no
# targets, no device answered the search.
NO_DEVICE_EXIT_STATUS = 8
# The journal's line written before a device's first connection; its final line follows it.
STARTED_OUTCOME = "started"

# Module option -> quarix-cli option, for the options passed through as they are.
UPGRADE_VALUE_OPTIONS = (
    ("port", "--port"),
    ("parallel", "--parallel"),
    ("max_failures", "--max-failures"),
    ("canary", "--canary"),
    ("sha256", "--sha256"),
    ("signature", "--signature"),
    ("trusted_keys", "--trusted-keys"),
    ("reply_timeout", "--reply-timeout"),
    ("quiet_ms", "--quiet-ms"),
    ("retries", "--retries"),
    ("retry_delay", "--retry-delay"),
    ("wait_return", "--wait-return"),
)


def journal_path(journal):
    """The journal option as a path of the user the task runs as."""
    return os.path.expanduser(journal or DEFAULT_JOURNAL)


def targets_problem(targets):
    """Why the targets option is not a list of single targets, naming the first element that is
    not one; None when every element is one target."""
    for number, target in enumerate(targets or [], 1):
        where = "targets: element %d, %r," % (number, target)
        if "\0" in target:
            return "%s holds a NUL; each element is one target" % where
        if any(character in target for character in LINE_BREAKS):
            return "%s holds a line break; each element is one target" % where
        text = target.strip()
        if not text or text.startswith("#"):
            return "%s names no target (it is empty or only a comment)" % where
    return None


def may_have_changed(device, file_bytes):
    """Whether the device's state may have changed: it succeeded, or it received the whole
    image, whatever it answered then."""
    if device.get("outcome") == "succeeded":
        return True
    if device.get("outcome") in UNTOUCHED_OUTCOMES:
        return False
    return isinstance(file_bytes, int) and device.get("bytes_sent") == file_bytes


def upgrade_command(params, check_mode):
    """quarix-cli's arguments and standard input for the upgrade module's parameters.

    The targets always go through --targets -, so that even one target is a fleet run whose
    JSON lists it under devices.
    """
    argv = [params["cli"], "upgrade", "--json"]
    for name, option in UPGRADE_VALUE_OPTIONS:
        value = params.get(name)
        if value is not None:
            argv += [option, str(value)]
    argv += ["--journal", journal_path(params.get("journal"))]
    if params.get("resume", True):
        argv.append("--resume")
    if check_mode:
        argv.append("--dry-run")
    data = None
    if params.get("targets"):
        argv += ["--targets", "-"]
        data = "".join(target + "\n" for target in params["targets"])
    if params.get("search"):
        argv += ["--search", params["search"], "--yes"]
    argv.append(params["file"])
    return argv, data


def search_command(params):
    """quarix-cli's arguments for the search module's parameters."""
    argv = [params["cli"], "search", "--json"]
    if params.get("quiet_ms") is not None:
        argv += ["--quiet-ms", str(params["quiet_ms"])]
    argv.append(params["local_address"])
    return argv


def cli_message(rc, stderr, fallback):
    """quarix-cli's own words for an error: its stderr lines, else a fallback naming rc."""
    lines = [line for line in (stderr or "").splitlines() if line.strip()]
    lines = [line for line in lines if line != "Run with --help for more information."]
    if lines:
        return "; ".join(lines)
    return "%s (quarix-cli exited with %d)" % (fallback, rc)


def parse_report(stdout):
    """The JSON document quarix-cli printed, or None when it printed none."""
    text = (stdout or "").strip()
    if not text:
        return None
    try:
        return json.loads(text.splitlines()[-1])
    except ValueError:
        return None


def device_name(device):
    return "%s:%s" % (device.get("address"), device.get("port"))


def empty_search_message(search):
    return "no device answered the search on %s" % search


def upgrade_result(rc, stdout, stderr, check_mode, search=None, allow_empty=False):
    """The module's result for one run of quarix-cli upgrade.

    changed: this run may have changed a device: one succeeded, or received the whole image
    whatever its verdict (in check mode: a device would be upgraded).
    failed: any device ended other than succeeded or already_upgraded, or the run stopped
    before its devices (usage, file, signature, journal or search errors), or its report or
    journal could not be written. A search that found no device, the only devices asked for,
    fails too unless allow_empty.
    """
    report = parse_report(stdout)
    if not isinstance(report, dict) or "devices" not in report:
        return dict(changed=False, failed=True, rc=rc,
                    msg=cli_message(rc, stderr, "quarix-cli printed no report"))
    if search and rc == NO_DEVICE_EXIT_STATUS and not report["devices"]:
        return dict(changed=False, failed=not allow_empty, rc=rc, devices=[], upgraded=0,
                    already_upgraded=0, failed_devices=[], sha256=report.get("sha256"),
                    signed_by=report.get("signed_by"), msg=empty_search_message(search))
    devices = report.get("devices") or []
    good = DRY_RUN_OUTCOMES if check_mode else GOOD_OUTCOMES
    failed_devices = [d for d in devices if d.get("outcome") not in good]
    if check_mode:
        upgraded = sum(1 for d in devices if d.get("outcome") == "would_be_upgraded")
        changed = upgraded > 0
    else:
        upgraded = sum(1 for d in devices if d.get("outcome") == "succeeded")
        changed = any(may_have_changed(d, report.get("file_bytes")) for d in devices)
    already = sum(1 for d in devices if d.get("outcome") == "already_upgraded")
    result = dict(
        changed=changed,
        failed=False,
        rc=rc,
        devices=devices,
        upgraded=upgraded,
        already_upgraded=already,
        failed_devices=failed_devices,
        sha256=report.get("sha256"),
        signed_by=report.get("signed_by"),
    )
    if report.get("error"):
        result.update(failed=True, msg=cli_message(rc, stderr, report["error"]))
    elif failed_devices:
        result.update(failed=True, msg="%d of %d devices did not succeed: %s" % (
            len(failed_devices), len(devices), ", ".join(
                "%s %s (%s)" % (device_name(d), d.get("outcome"),
                                d.get("detail") or d.get("status_text"))
                for d in failed_devices)))
    elif rc != 0:
        result.update(failed=True, msg=cli_message(rc, stderr, "quarix-cli failed"))
    return result


def journal_latest(path):
    """The latest final line of each device in the journal at path, by (address, port).

    A device's started line only says a run was about to contact it, not what it holds, so
    it is passed over; a torn or foreign line is skipped, as quarix-cli skips it. A journal
    that does not exist yet holds no line.
    """
    latest = {}
    try:
        journal = open(path, "rb")
    except (IOError, OSError):
        return latest
    with journal:
        for raw in journal:
            try:
                line = json.loads(raw.decode("utf-8"))
            except ValueError:
                continue
            if not isinstance(line, dict) or line.get("outcome") in (None, STARTED_OUTCOME):
                continue
            key = (line.get("address"), line.get("port"))
            if isinstance(key[0], str) and isinstance(key[1], int):
                latest[key] = line
    return latest


def diff_text(sha256, outcome):
    return "sha256 %s\noutcome %s\n" % (sha256, outcome)


def upgrade_diff(devices, sha256, latest, check_mode):
    """Per device this run contacted (in check mode: would contact), the image digest and
    outcome of its latest journal line before the run, and those of this run."""
    diffs = []
    for device in devices:
        if device.get("outcome") in UNCONTACTED_OUTCOMES:
            continue
        name = device_name(device)
        before = latest.get((device.get("address"), device.get("port")))
        diffs.append(dict(
            before_header="%s, %s" % (name, "its latest journal line" if before else
                                      "no journal line"),
            after_header="%s, %s" % (name, "a real run" if check_mode else "this run"),
            before=diff_text(before.get("sha256"), before.get("outcome")) if before else "",
            after=diff_text(sha256, device.get("outcome"))))
    return diffs


def search_result(rc, stdout, stderr):
    """The module's result for one run of quarix-cli search."""
    devices = parse_report(stdout)
    if rc != 0 or not isinstance(devices, list):
        return dict(changed=False, failed=True, rc=rc,
                    msg=cli_message(rc, stderr, "quarix-cli printed no device list"))
    return dict(changed=False, failed=False, rc=rc, devices=devices)
