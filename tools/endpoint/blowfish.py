"""Blowfish in ECB mode and the Base64 framing of the uninstall report.

The report the uninstaller posts, and the answer it gets back, are Blowfish
(16 rounds, ECB) enciphered with a fixed text key, zero-filled to whole
8-byte blocks and carried as Base64. This module does both directions for the
test endpoint; it is small and slow, which is fine for texts of a few
hundred bytes.

The initial P-array and S-boxes are the hexadecimal digits of pi's
fractional part. They are computed here at import time (Machin's formula in
fixed-point integers) rather than pasted in as tables.
"""

import base64
import binascii
import functools

BLOCK = 8
_MASK = 0xFFFFFFFF
_WORDS = 18 + 4 * 256


def _arctan_inverse(x, one):
    """arctan(1/x) scaled by `one`, truncated term by term."""
    x2 = x * x
    term = one // x
    total = term
    n = 1
    sign = -1
    while term:
        term //= x2
        n += 2
        total += sign * (term // n)
        sign = -sign
    return total


def _pi_fraction_words(count):
    """The first `count` 32-bit words of pi's fractional part."""
    bits = 32 * count
    guard = 64  # far more than the truncation error of the two series
    one = 1 << (bits + guard)
    pi = 16 * _arctan_inverse(5, one) - 4 * _arctan_inverse(239, one)
    fraction = (pi - 3 * one) >> guard
    return [(fraction >> (bits - 32 * (i + 1))) & _MASK for i in range(count)]


_PI_WORDS = _pi_fraction_words(_WORDS)
INITIAL_P = tuple(_PI_WORDS[:18])
INITIAL_S = tuple(tuple(_PI_WORDS[18 + 256 * i:18 + 256 * (i + 1)]) for i in range(4))


class Blowfish:
    """One keyed Blowfish instance; the key is 1 to 72 bytes."""

    def __init__(self, key):
        key = bytes(key)
        if not 1 <= len(key) <= 72:
            raise ValueError("Blowfish key must be 1 to 72 bytes, got %d" % len(key))
        p = list(INITIAL_P)
        s = [list(box) for box in INITIAL_S]
        self._p, self._s = p, s
        k = 0
        for i in range(18):
            word = 0
            for _ in range(4):
                word = (word << 8) | key[k]
                k = (k + 1) % len(key)
            p[i] ^= word
        left = right = 0
        for i in range(0, 18, 2):
            left, right = self.encrypt_block(left, right)
            p[i], p[i + 1] = left, right
        for box in s:
            for i in range(0, 256, 2):
                left, right = self.encrypt_block(left, right)
                box[i], box[i + 1] = left, right

    def _f(self, x):
        s0, s1, s2, s3 = self._s
        return ((((s0[x >> 24] + s1[(x >> 16) & 0xFF]) & _MASK) ^ s2[(x >> 8) & 0xFF])
                + s3[x & 0xFF]) & _MASK

    def encrypt_block(self, left, right):
        p = self._p
        for i in range(16):
            left ^= p[i]
            right ^= self._f(left)
            left, right = right, left
        left, right = right, left
        right ^= p[16]
        left ^= p[17]
        return left, right

    def decrypt_block(self, left, right):
        p = self._p
        for i in range(17, 1, -1):
            left ^= p[i]
            right ^= self._f(left)
            left, right = right, left
        left, right = right, left
        right ^= p[1]
        left ^= p[0]
        return left, right

    def _ecb(self, data, block_function):
        if len(data) % BLOCK:
            raise ValueError("length %d is not a multiple of %d" % (len(data), BLOCK))
        out = bytearray()
        for i in range(0, len(data), BLOCK):
            left, right = block_function(int.from_bytes(data[i:i + 4], "big"),
                                         int.from_bytes(data[i + 4:i + 8], "big"))
            out += left.to_bytes(4, "big") + right.to_bytes(4, "big")
        return bytes(out)

    def encrypt_ecb(self, data):
        return self._ecb(bytes(data), self.encrypt_block)

    def decrypt_ecb(self, data):
        return self._ecb(bytes(data), self.decrypt_block)


@functools.lru_cache(maxsize=8)
def _keyed(key):
    return Blowfish(key)


def zero_fill(data):
    """Pads with zero bytes to the next multiple of 8 (none when already one)."""
    return data + b"\0" * (-len(data) % BLOCK)


def encipher(plain, key):
    """Zero-fills and enciphers `plain` (bytes, not empty)."""
    plain = bytes(plain)
    if not plain:
        raise ValueError("nothing to encipher")
    return _keyed(bytes(key)).encrypt_ecb(zero_fill(plain))


def decipher(cipher, key):
    """Deciphers every block of `cipher`; the zero fill stays on."""
    cipher = bytes(cipher)
    if not cipher:
        raise ValueError("nothing to decipher")
    return _keyed(bytes(key)).decrypt_ecb(cipher)


def to_base64(data):
    """Standard alphabet, '=' padding, one line."""
    return base64.b64encode(data).decode("ascii")


def from_base64(text):
    """Strict: standard alphabet only, length a multiple of 4 (or empty).

    Raises ValueError for anything else.
    """
    if isinstance(text, (bytes, bytearray)):
        try:
            text = bytes(text).decode("ascii")
        except UnicodeDecodeError as error:
            raise ValueError("Base64 text is not ASCII") from error
    if len(text) % 4:
        raise ValueError("Base64 text of length %d is not a multiple of 4" % len(text))
    try:
        return base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError) as error:
        raise ValueError("bad Base64 text: %s" % error) from error


def encipher_text(plain, key):
    """Base64 of the enciphered `plain` (str as UTF-8, or bytes)."""
    if isinstance(plain, str):
        plain = plain.encode("utf-8")
    return to_base64(encipher(plain, key))


def decipher_text(text, key):
    """The deciphered bytes of Base64 `text`, zero fill included."""
    return decipher(from_base64(text), key)
