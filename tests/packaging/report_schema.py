#!/usr/bin/python3
"""The JSON Schema of the report (docs/report.schema.json).

Checks that the schema is a valid draft 2020-12 schema; that its closed sets
are the ones in the code (severities, categories, every issue code a check
reports, and the earlier versions' codes the readers still know); that the
JSON reports of every kind of input (the sample .ipa plain, with
--extended-checks and against a baseline, its unpacked .app, and a project
built by the stand-ins) pass it with the validator the SARIF test uses
(python3 -m jsonschema); and that it rejects what breaks it.

Usage: report_schema.py SOURCE_DIR KORVANE SAMPLE_IPA
"""
import copy
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

try:
    import jsonschema
except ImportError:
    print("SKIP: python3-jsonschema is not installed (scripts/bootstrap.sh installs it)")
    sys.exit(77)

src, korvane, sample = (pathlib.Path(a) for a in sys.argv[1:4])
schema_path = src / "docs" / "report.schema.json"
schema = json.loads(schema_path.read_text())
failures = []


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    failures.append(message)


jsonschema.Draft202012Validator.check_schema(schema)
if schema.get("$schema") != "https://json-schema.org/draft/2020-12/schema":
    fail("the schema does not declare draft 2020-12")

# Closed sets against the code.
severity_h = (src / "src/core/models/Severity.h").read_text()
severities = re.search(r"enum class Severity \{([^}]*)\}", severity_h).group(1)
severities = {s.strip() for s in severities.split(",") if s.strip()}
if set(schema["$defs"]["severity"]["enum"]) != severities:
    fail(f"severities: schema {schema['$defs']['severity']['enum']}, code {sorted(severities)}")

localized = (src / "src/localization/LocalizedIssueContent.cpp").read_text()
table = re.search(r"vietnameseCategories\[\] = \{(.*?)\};", localized, re.S).group(1)
categories = set(re.findall(r'\{"([^"]+)",', table))
if set(schema["$defs"]["category"]["enum"]) != categories:
    fail(f"categories: schema {schema['$defs']['category']['enum']}, code {sorted(categories)}")

# Issue codes: every snake_case string in the rules is a code, but for the
# tables of third-party SDK and API names and the framework names the
# linked-frameworks rule looks for, and the project-file key and hot-patch
# function names the review checks quote, and a credential name the secrets
# scanner searches for.
not_codes = {"api_key", "dyld_insert_libraries", "kids_category", "wax_start"}
current = set()
for path in (src / "src/core/rules").rglob("*.cpp"):
    # The fact tables and the project file's keys hold names, not codes.
    if path.name in ("UploadValidationData.cpp", "AppContext.cpp"):
        continue
    current |= set(re.findall(r'"([a-z][a-z0-9]*(?:_[a-z0-9]+)+)"', path.read_text()))
current -= not_codes
# Codes the readers know from reports other versions wrote.
evidence = (src / "src/core/evidence/ParsedEvidence.cpp").read_text()
known = set(re.findall(r'\{"([a-z][a-z0-9_]+)",', evidence))
known |= set(re.findall(r'^    \{"([a-z][a-z0-9_]+)",$', localized, re.M))
schema_current, schema_earlier = (set(alternative["enum"]) for alternative in schema["$defs"]["issueCode"]["anyOf"])
if schema_current != current:
    fail(f"issue codes the checks report but the schema lacks: {sorted(current - schema_current)}; "
         f"in the schema but reported by no check: {sorted(schema_current - current)}")
if not (known - current) <= schema_earlier:
    fail(f"codes of earlier versions the readers know but the schema lacks: {sorted(known - current - schema_earlier)}")

# Reports, validated by the command-line validator the SARIF test runs.
with tempfile.TemporaryDirectory() as tmp:
    tmp = pathlib.Path(tmp)
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "HOME": str(tmp), "XDG_CONFIG_HOME": str(tmp / "config"),
           "TMPDIR": str(tmp)}

    def scan(name, *extra, input=sample):
        out = tmp / name
        subprocess.run([str(korvane), "scan", str(input), "--quiet", "--format", "json", "--output", str(out), *extra],
                       env=env, check=False)
        if not out.exists():
            fail(f"korvane wrote no {name}")
        return out

    def valid(path):
        return subprocess.run([sys.executable, "-m", "jsonschema", "-i", str(path), str(schema_path)],
                              capture_output=True, text=True)

    reports = [scan("plain.json"), scan("extended.json", "--extended-checks")]
    reports.append(scan("baselined.json", "--baseline", str(reports[0])))
    with zipfile.ZipFile(sample) as archive:
        archive.extractall(tmp / "unpacked")
    for app in (tmp / "unpacked" / "Payload").glob("*.app"):
        # Unpacking drops the executables' mode bits; the checks read them.
        for path in app.rglob("*"):
            if path.is_file():
                path.chmod(0o755)
        reports.append(scan("app.json", "--extended-checks", input=app))
    project = pathlib.Path(__file__).parent / "fixtures" / "Demo.xcodeproj"
    reports.append(scan("project.json", "--extended-checks", input=project))
    if len(reports) != 5:
        fail(f"expected five reports (the sample has one .app), made {len(reports)}")
    codes_seen = set()
    for report in reports:
        if not report.exists():
            continue
        check = valid(report)
        if check.returncode != 0:
            fail(f"{report.name} does not pass the schema: {check.stdout}{check.stderr}")
        codes_seen |= {i.get("issueCode") for i in json.loads(report.read_text())["issues"]}
    if not codes_seen - {None}:
        fail("the sample's reports hold no issue code: nothing was checked against the closed set")

    # The validator rejects what breaks the schema.
    base = json.loads(reports[0].read_text())
    def broken(change):
        document = copy.deepcopy(base)
        change(document)
        return document
    cases = {
        "an unknown severity": lambda d: d["issues"][0].update(severity="fatal"),
        "an unknown category": lambda d: d["issues"][0].update(category="Style"),
        "an unknown issue code": lambda d: d["issues"][0].update(issueCode="no_such_check"),
        "a missing summary": lambda d: d.pop("summary"),
        "a key of its own": lambda d: d.update(extra=1),
        "a score above 100": lambda d: d.update(riskScore=101),
        "a malformed id": lambda d: d["issues"][0].update(id="not-a-uuid"),
        "a local time": lambda d: d.update(scannedAt="2026-12-14T09:00:00+01:00"),
    }
    for name, change in cases.items():
        path = tmp / "broken.json"
        path.write_text(json.dumps(broken(change)))
        if valid(path).returncode == 0:
            fail(f"the schema accepts a report with {name}")
    # A null issueCode, as earlier versions wrote, is read.
    path = tmp / "null-code.json"
    path.write_text(json.dumps(broken(lambda d: d["issues"][0].update(issueCode=None))))
    if valid(path).returncode != 0:
        fail("the schema refuses a null issueCode")

if failures:
    print(f"{len(failures)} failure(s)", file=sys.stderr)
    sys.exit(1)
print("ok")
