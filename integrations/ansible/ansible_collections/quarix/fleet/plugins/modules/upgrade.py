#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 Quarix contributors
# MIT License (see LICENSE in the Quarix repository)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: upgrade
short_description: Load a firmware image into the devices of one site with quarix-cli
version_added: "1.0.0"
description:
  - Runs C(quarix-cli upgrade --json) on the site host, which sends the firmware image to each
    device's boot service and waits for each device's verdict.
  - The targets always go to quarix-cli through C(--targets -), so one target is a fleet run
    too, and the result lists every device.
  - A journal on the site host records every exchange. With C(resume) (the default) a device
    whose latest journal line says it succeeded with this image is not contacted again, so a
    rerun after a complete rollout changes nothing.
  - The task is changed when a device succeeded, or received the whole image whatever it
    answered then; it fails when any device ended other than succeeded or already upgraded.
  - In check mode quarix-cli runs with C(--dry-run) - every check before the first connection
    (file, digest, signature, journal, targets, search) and nothing sent.
  - Windows site hosts are not supported.
author:
  - Quarix contributors
requirements:
  - quarix-cli on the site host (the quarix Debian package)
attributes:
  check_mode:
    support: full
    description: Runs C(quarix-cli upgrade --dry-run); nothing is sent to any device.
  diff_mode:
    support: full
    description:
      - Per device the run contacts (in check mode, would contact), the image digest and
        outcome of its latest journal line before the run, and those of this run. A device
        the journal has no line of shows none before; one in flight when a run ended shows
        the line before its start.
options:
  file:
    description: The firmware image on the site host.
    type: path
    required: true
  targets:
    description:
      - The devices, each C(ADDRESS) or C(ADDRESS:PORT) (a dotted IPv4 address or a host name).
      - Each element is one target - an element holding a line break or a NUL, or one that is
        empty or only a comment, fails the task before quarix-cli runs.
      - At least one of C(targets) and C(search) is needed; both may be given.
    type: list
    elements: str
  search:
    description:
      - A local IPv4 address of the site host; one search through it finds the devices on
        its network, and each is upgraded (no confirmation is asked).
    type: str
  allow_empty:
    description:
      - When C(search) is the only source of devices and no device answers it, the task
        fails with C(no device answered the search on ADDRESS), since a site whose devices
        all stay silent is rarely upgraded on purpose; with C(allow_empty), it ends unchanged
        and not failed instead.
    type: bool
    default: false
  port:
    description: The boot port of targets written without one (0 to 65535; default 9500).
    type: int
  parallel:
    description: At most this many devices in their exchange at once (1 to 64; default 4).
    type: int
  max_failures:
    description: Start no further device once this many failed; 0 is no limit (default 0).
    type: int
  canary:
    description:
      - Upgrade the first this many devices first, the rest only if all of them succeeded; 0 is
        no canary (default 0).
    type: int
  sha256:
    description: The image's expected SHA-256 (64 hex digits); a mismatch sends nothing.
    type: str
  signature:
    description: The image's detached signature on the site host (default C(FILE.sig)).
    type: path
  trusted_keys:
    description:
      - The folder of trusted public keys (C(*.pem)) on the site host (default
        C($QUARIX_TRUSTED_KEYS), else C(/etc/quarix/trusted-keys)). While it holds a key, the
        image must be signed by one; a folder given here must hold one.
    type: path
  reply_timeout:
    description: Seconds to wait for each device's verdict (1 to 3600; default 100).
    type: int
  quiet_ms:
    description:
      - How long, in milliseconds, the network must be quiet to end the search; only with
        C(search) (0 to 3600000; default 2000).
    type: int
  retries:
    description:
      - Try a device again this many times when it could not be reached or the image did not
        reach it whole (0 to 10; default 0). A device that has the whole image is never
        retried.
    type: int
  retry_delay:
    description:
      - Seconds before the first retry, doubled for each further one; only with C(retries)
        (0 to 300; default 5).
    type: int
  wait_return:
    description:
      - Count a device upgraded only once it answers the discovery query again within this
        many seconds of its success verdict (1 to 3600; default none, no wait). Omitted, a
        device's success verdict alone counts, as quarix-cli does without C(--wait-return).
      - A device that does not answer in time ends C(did_not_return) - it took the image but
        did not answer again - and is listed under C(failed_devices), so the task fails; it
        is never retried, and a later run with C(resume) contacts it again.
      - An answer proves that the device runs far enough to answer its discovery query, not
        that its application is healthy. Set it above the longest restart of the site's
        devices.
    type: int
  journal:
    description:
      - The journal on the site host, a JSON line as each exchange starts and one as it ends.
        Its folder is made, mode 0700, where it is missing.
    type: path
    default: ~/.local/state/quarix/journal.jsonl
  resume:
    description: Skip the devices that the journal says already succeeded with this image.
    type: bool
    default: true
  cli:
    description: The quarix-cli program to run.
    type: str
    default: quarix-cli
"""

EXAMPLES = r"""
- name: Upgrade the devices a search finds on the site's network
  quarix.fleet.upgrade:
    file: /var/tmp/fw.bin
    search: "{{ quarix_local_address }}"
    max_failures: 1

- name: Upgrade two named devices, retrying unreachable ones, each counted once it answers again
  quarix.fleet.upgrade:
    file: /var/tmp/fw.bin
    targets:
      - 192.168.5.163
      - 192.168.5.164:9600
    retries: 2
    wait_return: 300
  register: rollout

- name: Show what each device got
  ansible.builtin.debug:
    var: rollout.devices
"""

RETURN = r"""
devices:
  description: Every device of the run, as quarix-cli's JSON report lists them.
  returned: when quarix-cli got as far as its devices
  type: list
  elements: dict
  sample:
    - address: 192.168.5.163
      port: 9500
      outcome: succeeded
      status_text: The upgrade procedure has succeeded and the device is restarting...
      status: 0
      bytes_sent: 2097152
      seconds: 4.2
      returned_after: 14.5
      attempts: 1
upgraded:
  description: How many devices this run upgraded (in check mode, would upgrade).
  returned: when quarix-cli got as far as its devices
  type: int
  sample: 3
already_upgraded:
  description: How many devices the journal showed as already upgraded with this image.
  returned: when quarix-cli got as far as its devices
  type: int
  sample: 0
failed_devices:
  description:
    - The devices that ended other than succeeded or already upgraded, among them those that
      took the image but did not answer again within C(wait_return) (C(did_not_return)).
  returned: when quarix-cli got as far as its devices
  type: list
  elements: dict
  sample: []
sha256:
  description: The image's SHA-256.
  returned: when quarix-cli got as far as its devices
  type: str
  sample: 5f70bf18a086007016e948b04aed3b82103a36bea41755b6cddfaf10ace3c6ef
signed_by:
  description: The fingerprint (SHA-256 of the key) of the trusted key that signed the image.
  returned: when quarix-cli got as far as its devices
  type: str
  sample: null
rc:
  description: quarix-cli's exit status.
  returned: always
  type: int
  sample: 0
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quarix.fleet.plugins.module_utils.quarix_cli import (
    DEFAULT_JOURNAL,
    journal_latest,
    journal_path,
    targets_problem,
    upgrade_command,
    upgrade_diff,
    upgrade_result,
)


def argument_spec():
    return dict(
        file=dict(type="path", required=True),
        targets=dict(type="list", elements="str"),
        search=dict(type="str"),
        allow_empty=dict(type="bool", default=False),
        port=dict(type="int"),
        parallel=dict(type="int"),
        max_failures=dict(type="int"),
        canary=dict(type="int"),
        sha256=dict(type="str"),
        signature=dict(type="path"),
        trusted_keys=dict(type="path"),
        reply_timeout=dict(type="int"),
        quiet_ms=dict(type="int"),
        retries=dict(type="int"),
        retry_delay=dict(type="int"),
        wait_return=dict(type="int"),
        journal=dict(type="path", default=DEFAULT_JOURNAL),
        resume=dict(type="bool", default=True),
        cli=dict(type="str", default="quarix-cli"),
    )


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(),
        required_one_of=[("targets", "search")],
        supports_check_mode=True,
    )
    params = module.params
    problem = targets_problem(params["targets"])
    if problem:
        module.fail_json(msg=problem, changed=False)
    journal = journal_path(params["journal"])
    if not module.check_mode:
        folder = os.path.dirname(journal)
        if folder and not os.path.isdir(folder):
            try:
                os.makedirs(folder, 0o700)
            except OSError as error:
                module.fail_json(msg="cannot make the journal's folder %s: %s" % (
                    folder, error.strerror or error))
    # The journal as it was before this run appends to it.
    latest = journal_latest(journal) if module._diff else None
    argv, data = upgrade_command(params, module.check_mode)
    rc, stdout, stderr = module.run_command(argv, data=data, binary_data=True)
    result = upgrade_result(rc, stdout, stderr, module.check_mode, search=params["search"],
                            allow_empty=params["allow_empty"])
    if latest is not None and result.get("devices"):
        result["diff"] = upgrade_diff(result["devices"], result["sha256"], latest,
                                      module.check_mode)
    if result["failed"]:
        del result["failed"]
        module.fail_json(**result)
    # failed stays in: Ansible counts a result without it as failed when rc is not 0, as when
    # a search allowed to be empty found no device.
    module.exit_json(**result)


if __name__ == "__main__":
    main()
