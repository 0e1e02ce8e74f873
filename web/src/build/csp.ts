// The pages' Content-Security-Policy. The program's own scheme serves the pages and cannot add response headers,
// so the policy travels as a meta element that also carries the hash of each inline start-up script.

export function policy(inlineHashes: string[]): string {
  return [
    "default-src 'self'",
    "connect-src 'self'",
    "img-src 'self' data: blob:",
    "style-src 'self' 'unsafe-inline'",
    ["script-src 'self' 'unsafe-inline'", ...inlineHashes.map((h) => `'sha256-${h}'`)].join(' '),
  ].join('; ');
}

/**
 * The page with its policy as the first element of its head. A page without a head throws, so that the build fails
 * instead of shipping a page without its policy. `sha256` gives the base64 SHA-256 of a text.
 */
export function withPolicy(html: string, sha256: (text: string) => string): string {
  const hashes = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => sha256(m[1]));
  const head = /<head(\s[^>]*)?>/i.exec(html);
  if (!head) throw new Error('a page without <head> would ship without its Content-Security-Policy');
  const at = head.index + head[0].length;
  const meta = `<meta http-equiv="Content-Security-Policy" content="${policy(hashes)}">`;
  return `${html.slice(0, at)}\n    ${meta}${html.slice(at)}`;
}
