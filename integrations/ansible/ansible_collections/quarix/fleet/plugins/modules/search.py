#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 Quarix contributors
# MIT License (see LICENSE in the Quarix repository)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: search
short_description: Find the devices on one network of the site host with quarix-cli
version_added: "1.0.0"
description:
  - Runs C(quarix-cli search --json) on the site host, which sends one discovery request
    through C(local_address) and lists every device that answers until the network is quiet.
  - A search changes nothing, so the task is never changed.
  - Windows site hosts are not supported.
author:
  - Quarix contributors
requirements:
  - quarix-cli on the site host (the quarix Debian package)
attributes:
  check_mode:
    support: full
    description: A search sends only the discovery request, in check mode too.
  diff_mode:
    support: none
    description: Nothing to compare.
options:
  local_address:
    description: The local IPv4 address of the site host whose network is searched.
    type: str
    required: true
  quiet_ms:
    description: How long the network must be quiet to end the search (default 2000).
    type: int
  cli:
    description: The quarix-cli program to run.
    type: str
    default: quarix-cli
"""

EXAMPLES = r"""
- name: Find the devices on the site's network
  quarix.fleet.search:
    local_address: "{{ quarix_local_address }}"
  register: found

- name: List them
  ansible.builtin.debug:
    msg: "{{ found.devices | map(attribute='address') | list }}"
"""

RETURN = r"""
devices:
  description: The devices the search found, as quarix-cli search lists them.
  returned: success
  type: list
  elements: dict
  sample:
    - sequence: 1
      address: 192.168.5.163
      port: 9500
rc:
  description: quarix-cli's exit status.
  returned: always
  type: int
  sample: 0
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quarix.fleet.plugins.module_utils.quarix_cli import (
    search_command,
    search_result,
)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            local_address=dict(type="str", required=True),
            quiet_ms=dict(type="int"),
            cli=dict(type="str", default="quarix-cli"),
        ),
        supports_check_mode=True,
    )
    rc, stdout, stderr = module.run_command(search_command(module.params))
    result = search_result(rc, stdout, stderr)
    if result.pop("failed"):
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
