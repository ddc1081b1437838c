# SPDX-License-Identifier: Apache-2.0
# Writes the package's Debian change log to OUT for version VERSION.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${OUT} "linecard (${VERSION}) unstable; urgency=medium\n\n"
                  "  * Release ${VERSION}.\n\n"
                  " -- linecard developers <linecard@example.org>  ${date}\n")
