"""The files a generator of bench/ writes, read back for its tests."""

import os
import shutil
import tempfile


def generated_files(main, arguments, prefix="bench-gen-"):
    """{path relative to the output folder: text} of what main([folder] +
    arguments) writes into a fresh temporary folder, which is removed."""
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        main([folder] + list(arguments))
        files = {}
        for root, _, names in os.walk(folder):
            for name in names:
                with open(os.path.join(root, name)) as f:
                    files[os.path.relpath(os.path.join(root, name), folder)] = f.read()
        return files
    finally:
        shutil.rmtree(folder)
