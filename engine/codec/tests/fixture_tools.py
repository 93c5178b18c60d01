"""The outside tools the fixture scripts run. A missing one stops the build: fixtures quietly
left out would turn into skipped tests, which CI counts apart from passes but does not fail."""
import shutil
import sys


def required_tool(name):
    path = shutil.which(name)
    if not path:
        sys.exit(f"{name} is missing: run tools/setup")
    return path
