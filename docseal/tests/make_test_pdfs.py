#!/usr/bin/env python3
"""Writes the sample PDF files of docseal's end-to-end tests into the folder given as argument.

Plain files are written here and rewritten by qpdf; the password-protected one is made by qpdf; the
other protected kinds (public-key, unknown handler, signed, XFA) are small files whose dictionaries
say what they are."""
import pathlib
import subprocess
import sys


def write_pdf(path, objects, trailer_extra=""):
    """objects: bodies of objects 1..n (object 1 is the catalog)."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        data = body if isinstance(body, bytes) else body.encode("latin-1")
        out += b"%d 0 obj\n" % number + data + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += ("trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n"
            % (len(objects) + 1, trailer_extra, xref)).encode("latin-1")
    path.write_bytes(bytes(out))


def page_objects(text, extra_catalog=""):
    content = "BT /F1 24 Tf 72 700 Td (%s) Tj ET" % text
    return [
        "<< /Type /Catalog /Pages 2 0 R %s>>" % extra_catalog,
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length %d >>\nstream\n%s\nendstream" % (len(content) + 1, content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]


def qpdf(*arguments):
    subprocess.run(["qpdf", *arguments], check=True)


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, text in [("plain1", "First sample"), ("plain2", "Second sample"), ("plain3", "Third sample")]:
        raw = folder / (name + ".raw")
        write_pdf(raw, page_objects(text))
        qpdf(str(raw), str(folder / (name + ".pdf")))
        raw.unlink()
    qpdf("--encrypt", "user-secret", "owner-secret", "256", "--", str(folder / "plain1.pdf"),
         str(folder / "password.pdf"))

    pubsec = page_objects("Certificate") + [
        "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /Length 128 "
        "/CF << /DefaultCryptFilter << /CFM /AESV2 /Recipients [<3082>] >> >> "
        "/StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>"]
    write_pdf(folder / "certificate.pdf", pubsec, "/Encrypt 6 0 R /ID [<00112233445566778899aabbccddeeff> "
              "<00112233445566778899aabbccddeeff>] ")
    other = page_objects("Other handler") + ["<< /Filter /QuvexTestSecurity /V 2 /Length 128 >>"]
    write_pdf(folder / "unsupported.pdf", other, "/Encrypt 6 0 R ")

    signed = page_objects("Signed", "/AcroForm << /Fields [6 0 R] /SigFlags 3 >> ") + [
        "<< /FT /Sig /T (Signature1) /V 7 0 R /Rect [0 0 0 0] /Subtype /Widget /P 3 0 R >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
        "/ByteRange [0 100 200 300] /Contents <3082> >>"]
    write_pdf(folder / "signed.pdf", signed)
    xfa_data = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>"
    xfa = page_objects("XFA form", "/AcroForm << /Fields [] /XFA 6 0 R >> ") + [
        "<< /Length %d >>\nstream\n%s\nendstream" % (len(xfa_data) + 1, xfa_data)]
    write_pdf(folder / "xfa.pdf", xfa)
    (folder / "notpdf.pdf").write_text("This is a text file with a PDF name.\n")


if __name__ == "__main__":
    main()
