#!/usr/bin/env bash
# Side-by-side speed of gwcomp and the classic ncompress tool, in one run:
# rounds interleave the programs, every figure is a median, and an A/A
# control (ncompress against itself) shows how much the machine wobbles.
# Usage: codec_bench.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-7}
gwcomp=$build/bin/gwcomp
[ -x "$gwcomp" ] || { echo "codec_bench: $gwcomp is not built" >&2; exit 1; }
command -v compress >/dev/null || { echo "codec_bench: ncompress is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exec python3 - "$gwcomp" "$work" "$rounds" <<'PY'
import os, random, statistics, subprocess, sys, time

gwcomp, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(20261222)

def make_text(size):
    words = [''.join(rng.choice('etaoinshrdlucmfwypvbgkjqxz') for _ in range(rng.randint(1, 10)))
             for _ in range(20000)]
    out, n = [], 0
    while n < size:
        line = ' '.join(rng.choice(words) for _ in range(rng.randint(4, 14))) + '\n'
        out.append(line); n += len(line)
    return ''.join(out).encode()[:size]

def make_binaries(size):
    # Real executables and libraries of this machine, in a fixed order.
    data = bytearray()
    for d in ('/usr/bin', '/usr/lib/x86_64-linux-gnu'):
        for name in sorted(os.listdir(d)):
            p = os.path.join(d, name)
            if os.path.isfile(p) and not os.path.islink(p):
                try:
                    with open(p, 'rb') as f:
                        data += f.read(size - len(data))
                except OSError:
                    pass
            if len(data) >= size:
                return bytes(data)
    return bytes(data)

files = {
    'text 20 MB': make_text(20 << 20),
    'binaries 40 MB': make_binaries(40 << 20),
    'random 10 MB': rng.randbytes(10 << 20),
    'one byte 10 MB': b'\x41' * (10 << 20),
}

def run(cmd, stdin=None, stdout=None):
    t = time.perf_counter()
    subprocess.run(cmd, stdin=stdin, stdout=stdout, check=True)
    return time.perf_counter() - t

paths = {}
for i, (label, data) in enumerate(files.items()):
    p = os.path.join(work, f'in{i}')
    with open(p, 'wb') as f:
        f.write(data)
    paths[label] = p

# Both programs are timed from the opening of their files to the closing:
# gwcomp opens, truncates and closes its output itself, so ncompress's
# redirections are opened and closed inside its timing too. (Closing a file
# that was truncated and written anew can wait for the file system to start
# writing it out, which costs tens of milliseconds for these sizes.)
def redirected(cmd, src, dst):
    t = time.perf_counter()
    with open(src, 'rb') as i, open(dst, 'wb') as o:
        subprocess.run(cmd, stdin=i, stdout=o, check=True)
    return time.perf_counter() - t

def nc_compress(p, dst):
    return redirected(['compress', '-cf', '-b', '16'], p, dst)

def nc_decompress(p, dst):
    return redirected(['compress', '-dc'], p, dst)

def gw(p, dst, direction):
    with open(os.devnull, 'wb') as null:
        return run([gwcomp, p, dst, direction], stdout=null)

times = {}
def add(key, t):
    times.setdefault(key, []).append(t)

failed = False
for r in range(rounds):
    for label, p in paths.items():
        z_gw, z_nc = p + '.gw.Z', p + '.nc.Z'
        add((label, 'c', 'gw'), gw(p, z_gw, 'COMPRESS'))
        add((label, 'c', 'nc'), nc_compress(p, z_nc))
        add((label, 'c', 'nc2'), nc_compress(p, z_nc + '2'))
        # Both decoders read the same file, the one ncompress made.
        add((label, 'd', 'gw'), gw(z_nc, p + '.gw.out', 'DECOMPRESS'))
        add((label, 'd', 'nc'), nc_decompress(z_nc, p + '.nc.out'))
        add((label, 'd', 'nc2'), nc_decompress(z_nc, p + '.nc.out2'))
        if r == 0:
            with open(p + '.gw.out', 'rb') as f:
                if f.read() != files[label]:
                    print(f'{label}: gwcomp did not restore the file'); failed = True
            with open(z_gw, 'rb') as f:
                back = subprocess.run(['compress', '-dc'], stdin=f, capture_output=True).stdout
                if back != files[label]:
                    print(f'{label}: compress -dc did not restore gwcomp output'); failed = True

print(f'{rounds} interleaved rounds, medians in ms; ratio = ncompress / gwcomp (above 1: gwcomp faster)')
print(f'{"file":16} {"dir":10} {"gwcomp":>8} {"ncompress":>10} {"ratio":>6} {"A/A":>6}')
slower = []
for label in files:
    for d, name in (('c', 'compress'), ('d', 'decompress')):
        g = statistics.median(times[(label, d, 'gw')]) * 1000
        n = statistics.median(times[(label, d, 'nc')]) * 1000
        n2 = statistics.median(times[(label, d, 'nc2')]) * 1000
        ratio, aa = n / g, n2 / n
        print(f'{label:16} {name:10} {g:8.1f} {n:10.1f} {ratio:6.2f} {aa:6.2f}')
        if ratio < 1.0:
            slower.append(f'{label} {name}')
if slower:
    print('gwcomp slower on: ' + ', '.join(slower))
sys.exit(1 if failed else 0)
PY
