"""Small PDF files for the fixture scripts, and their rendering by ghostscript."""
import os
import subprocess


def write_pdf(objects, root=1, trailer_extra=b'', version=b'1.4'):
    """A PDF file of the given object bodies, numbered from 1, with object `root` as the catalog;
    trailer_extra holds further trailer entries."""
    pdf = bytearray(b'%PDF-' + version + b'\n')
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(pdf))
        pdf += b'%d 0 obj\n' % (i + 1) + body + b'\nendobj\n'
    xref = len(pdf)
    pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for off in offsets:
        pdf += b'%010d 00000 n \n' % off
    pdf += b'trailer\n<< /Size %d /Root %d 0 R%s >>\nstartxref\n%d\n%%%%EOF\n' % (
        len(objects) + 1, root, trailer_extra, xref)
    return bytes(pdf)


def stream(entries, data):
    """A stream object body with its dictionary entries (bytes, without the brackets)."""
    return b'<< %s /Length %d >>\nstream\n' % (entries, len(data)) + data + b'\nendstream'


def render(pdf, work_dir, device, extra_args=()):
    """Ghostscript's rendering at 72 dpi: (width, height, pixel bytes) of a PNM device."""
    src = os.path.join(work_dir, 'gs_in.pdf')
    dst = os.path.join(work_dir, 'gs_out.pnm')
    with open(src, 'wb') as f:
        f.write(pdf)
    subprocess.run(['gs', '-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-sDEVICE=' + device, '-r72',
                    '-dGraphicsAlphaBits=1'] + list(extra_args) + ['-sOutputFile=' + dst, src],
                   check=True, stdout=subprocess.DEVNULL)
    with open(dst, 'rb') as f:
        data = f.read()
    os.remove(src)
    os.remove(dst)
    # PNM header: magic, width, height, maximum, with comment lines in between.
    fields, pos = [], 0
    while len(fields) < 4:
        end = data.index(b'\n', pos)
        line = data[pos:end]
        pos = end + 1
        if not line.startswith(b'#'):
            fields += line.split()
    return int(fields[1]), int(fields[2]), data[pos:]
