#!/usr/bin/env python3
"""Builds the per-machine MSI from assets/installer/norvalis.wxs with msitools' wixl.

usage: make_msi.py --stage DIR --version X.Y.Z --icon ICO --output OUT.msi [--wxs WXS]

The ProductCode is a name-based (SHA-1) UUID of the version under the UpgradeCode: the same version
always gets the same code, and each version another, which is what a major upgrade needs.
"""
import argparse
import os
import subprocess
import sys
import uuid
import xml.etree.ElementTree as ET

WIX = "{http://schemas.microsoft.com/wix/2006/wi}"
DEFAULT_WXS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "installer", "norvalis.wxs")


def upgrade_code(wxs):
    return uuid.UUID(ET.parse(wxs).getroot().find(f"{WIX}Product").get("UpgradeCode"))


def product_code(wxs, version):
    return "{" + str(uuid.uuid5(upgrade_code(wxs), version)).upper() + "}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stage", required=True, help="folder of the files to install")
    parser.add_argument("--version", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--wxs", default=DEFAULT_WXS)
    args = parser.parse_args()

    if not os.path.isfile(os.path.join(args.stage, "Norvalis.exe")):
        sys.exit(f"make_msi: {args.stage} has no Norvalis.exe")
    loader = "yes" if os.path.isfile(os.path.join(args.stage, "WebView2Loader.dll")) else "no"
    # wixl takes a file's source only as a path relative to its working folder: it runs in the stage.
    defines = {"Version": args.version, "ProductCode": product_code(args.wxs, args.version),
               "SourceDir": ".", "Loader": loader, "Icon": os.path.relpath(args.icon, args.stage)}
    command = ["wixl", "--arch", "x64", "--output", os.path.abspath(args.output)]
    for name, value in defines.items():
        command += ["--define", f"{name}={value}"]
    subprocess.run(command + [os.path.abspath(args.wxs)], check=True, cwd=args.stage)


if __name__ == "__main__":
    main()
