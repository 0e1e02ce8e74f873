import { describe, expect, it } from 'vitest';
import { withPolicy } from './csp';

const hash = (text: string) => `h${text.length}`;

describe('the policy added to each page', () => {
  it.each([
    ['with the usual charset', '<html><head><meta charset="utf-8"><script>go()</script></head><body></body></html>'],
    ['with the charset written otherwise', '<html><HEAD lang="en"><meta charset="UTF-8"><script>go()</script></HEAD></html>'],
    ['without a charset', '<html><head><title>x</title><script>go()</script></head></html>'],
  ])('is the first element of the head, %s', (_, page) => {
    const out = withPolicy(page, hash);
    const head = /<head[^>]*>\s*<meta http-equiv="Content-Security-Policy" content="([^"]*)">/i.exec(out);
    expect(head).not.toBeNull();
    expect(head![1]).toContain("script-src 'self' 'unsafe-inline' 'sha256-h4'");
    expect(head![1]).toContain("default-src 'self'");
    expect(out.replace(head![0], '')).not.toContain('Content-Security-Policy');
  });

  it('hashes every inline script', () => {
    const out = withPolicy('<head><script>a()</script><script>bb()</script></head>', hash);
    expect(out).toContain("'sha256-h3' 'sha256-h4'");
  });

  it('fails the build for a page without a head', () => {
    expect(() => withPolicy('<html><body><script>go()</script></body></html>', hash)).toThrow(/Content-Security-Policy/);
  });
});
