// The client tests' packages come from "npm ci" in this directory (scripts/test
// runs it). Without them the tests are reported as skipped, with this reason,
// instead of failing.
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// False when the package is installed, else the reason to skip.
export function skipWithout(pkg) {
  if (existsSync(join(here, 'node_modules', pkg))) return false;
  return `tests/clients packages are not installed (no node_modules/${pkg}): run "npm ci" in ${here}, as scripts/test does`;
}
