#!/usr/bin/env python3
"""Feeds scripts/check-layering small trees and checks what it refuses."""
import pathlib, subprocess, sys, tempfile

script = pathlib.Path(__file__).resolve().parents[2] / 'scripts' / 'check-layering'


def tree(files):
    base = pathlib.Path(tempfile.mkdtemp(prefix='layering-'))
    files = {'platform/foundation/CMakeLists.txt': 'trovane_library(foundation PKGS fmt)\n',
             'platform/uikit/CMakeLists.txt': 'trovane_library(uikit DEPS foundation)\n',
             'app/core/CMakeLists.txt': 'trovane_library(core DEPS uikit)\n', **files}
    for name, text in files.items():
        path = base / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return base


CASES = [
    # (what, files, refused, words in the refusal)
    ('a public header with a third-party include',
     {'platform/uikit/Canvas.h': '#pragma once\n#include <cairo.h>\n'}, True, 'Canvas.h is public and includes <cairo.h>'),
    ('a public header with a nested third-party include',
     {'platform/uikit/Canvas.h': '#include <xcb/xcb.h>\n'}, True, 'includes <xcb/xcb.h>'),
    ('the logging interface may show fmt',
     {'platform/foundation/Log.h': '#include <fmt/format.h>\n#include <string>\n'}, False, ''),
    ('standard and system headers are fine',
     {'platform/foundation/Files.h': '#include <vector>\n#include <sys/types.h>\n#include <unistd.h>\n'}, False, ''),
    ('a private header may include it, used inside its library',
     {'platform/uikit/CanvasPrivate.h': '#include <cairo.h>\n',
      'platform/uikit/Canvas.cpp': '#include "uikit/CanvasPrivate.h"\n#include "foundation/Log.h"\n',
      'tests/platform/uikit/CanvasTest.cpp': '#include "uikit/CanvasPrivate.h"\n'}, False, ''),
    ('a private header used from outside its library',
     {'platform/uikit/CanvasPrivate.h': '#include <cairo.h>\n',
      'platform/uikit/Canvas.cpp': '#include "foundation/Log.h"\n',
      'app/core/Screen.cpp': '#include "uikit/CanvasPrivate.h"\n'}, True, 'private to platform/uikit'),
    ('a third-party include in a source file is fine',
     {'platform/uikit/Canvas.cpp': '#include <cairo.h>\n#include "foundation/Log.h"\n'}, False, ''),
]

failed = 0
for what, files, refused, words in CASES:
    root = tree(files)
    # Every library must include its DEPS for the tree to pass the other checks.
    core = root / 'app/core/Core.cpp'
    if not core.exists():
        core.write_text('#include "uikit/View.h"\n')
    ui = root / 'platform/uikit/Dep.cpp'
    ui.write_text('#include "foundation/Log.h"\n')
    run = subprocess.run([sys.executable, str(script), str(root)], capture_output=True, text=True)
    ok = (run.returncode != 0) == refused and words in run.stdout
    if not ok:
        failed += 1
        print(f'FAIL {what}: exit {run.returncode}\n{run.stdout}')
    else:
        print(f'ok   {what}')
sys.exit(1 if failed else 0)
