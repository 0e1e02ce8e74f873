import { expect, test } from './support/test';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Program, binary, processesOf, waitFor, xdotool } from './support/program';

const root = join(import.meta.dirname, '../..');

/** What the local update server answers for the package: the signed package or one of the ways it can be wrong. */
type Offer = 'signed' | 'tampered' | 'other key' | 'trusted comment' | 'missing' | 'server down';

/** A signed update on loopback HTTPS: keys made with minisign, a self-signed certificate, the package built by the
 * project's own packaging script. */
class UpdateServer {
  offer: Offer = 'signed';
  readonly accepts: Record<string, string> = {};
  private server!: Server;
  port = 0;

  constructor(readonly dir: string) {}

  async start(): Promise<void> {
    const d = this.dir;
    for (const k of ['release', 'other']) execFileSync('minisign', ['-G', '-W', '-f', '-p', join(d, `${k}.pub`), '-s', join(d, `${k}.key`)]);
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
      '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', join(d, 'tls.key'), '-out', join(d, 'tls.crt')], { stdio: 'ignore' });
    this.server = createServer({ key: readFileSync(join(d, 'tls.key')), cert: readFileSync(join(d, 'tls.crt')) }, (req, res) => {
      if (this.offer === 'server down') return req.socket.destroy();
      this.accepts[req.url ?? ''] = req.headers.accept ?? '';
      if (req.url === '/updates/latest.json') return res.end(this.manifest());
      if (req.url === `/dl/${this.packageName}` && this.offer !== 'missing') {
        const bytes = readFileSync(join(d, 'srv', this.packageName));
        if (this.offer === 'tampered') bytes[bytes.length >> 1] ^= 1;
        return res.end(bytes);
      }
      res.statusCode = 404;
      res.end('Not Found');
    });
    await new Promise<void>((r) => this.server.listen(0, '127.0.0.1', r));
    this.port = (this.server.address() as { port: number }).port;
    execFileSync(join(root, 'scripts/package.sh'), ['--binary', binary, '--out', join(d, 'srv'), '--version', '26.6.0',
      '--key', join(d, 'release.key'), '--url-base', `https://127.0.0.1:${this.port}/dl`, '--notes', 'Calmer reminders.']);
    execFileSync('minisign', ['-S', '-s', join(d, 'other.key'), '-m', join(d, 'srv', this.packageName), '-x', join(d, 'other.minisig'), '-t', 'tirvel 26.6.0 linux-x86_64']);
  }

  get packageName(): string {
    return `tirvel-26.6.0-linux-${execFileSync('uname', ['-m'], { encoding: 'utf8' }).trim()}.tar.gz`;
  }

  private manifest(): string {
    const manifest = JSON.parse(readFileSync(join(this.dir, 'srv', 'latest.json'), 'utf8'));
    const entry = Object.values(manifest.platforms)[0] as { signature: string };
    if (this.offer === 'other key') entry.signature = readFileSync(join(this.dir, 'other.minisig')).toString('base64');
    if (this.offer === 'trusted comment') {
      const text = Buffer.from(entry.signature, 'base64').toString().replace('trusted comment: tirvel 26.6.0', 'trusted comment: tirvel 99.0.0');
      entry.signature = Buffer.from(text).toString('base64');
    }
    return JSON.stringify(manifest);
  }

  env(): Record<string, string> {
    return {
      TIRVEL_E2E_UPDATE_ENDPOINT: `https://127.0.0.1:${this.port}/updates/latest.json`,
      TIRVEL_E2E_UPDATE_PUBKEY: readFileSync(join(this.dir, 'release.pub')).toString('base64'),
      TIRVEL_E2E_UPDATE_CA: join(this.dir, 'tls.crt'),
    };
  }

  close(): void {
    this.server?.close();
  }
}

/** The program's folder as the user's files see it: names with sizes. */
function listing(dir: string): string[] {
  return readdirSync(dir, { recursive: true, withFileTypes: true }).map((e) => `${join(e.parentPath, e.name)} ${e.isFile() ? readFileSync(join(e.parentPath, e.name)).length : 'dir'}`).sort();
}

test('a signed update is offered and installed; bad packages are refused and change nothing', async () => {
  test.setTimeout(240_000);
  const work = mkdtempSync(join(tmpdir(), 'tirvel-update-'));
  const server = new UpdateServer(work);
  await server.start();
  // A portable copy of the program, as the package unpacks it.
  const app = join(work, 'apps', 'Tirvel');
  mkdirSync(app, { recursive: true });
  copyFileSync(binary, join(app, 'tirvel'));
  copyFileSync(join(dirname(binary), 'tirvel-views'), join(app, 'tirvel-views'));
  chmodSync(join(app, 'tirvel'), 0o755);
  chmodSync(join(app, 'tirvel-views'), 0o755);
  writeFileSync(join(app, '.tirvel-portable'), '');
  const before = listing(join(work, 'apps'));

  const program = await Program.launch({ binary: join(app, 'tirvel'), args: ['--minimized'], env: server.env() });
  let successor: number | undefined;
  try {
    const info = await program.invoke<Record<string, unknown>>('check_for_updates');
    expect(info).toEqual({ current_version: '26.5.10', latest_version: '26.6.0', update_available: true, notes: 'Calmer reminders.', pub_date: expect.stringMatching(/^\d{4}-\d\d-\d\d \d{1,2}:\d\d:\d\d\.\d+ \+00:00:00$/) });
    expect(Object.keys(info)).toEqual(['current_version', 'latest_version', 'update_available', 'notes', 'pub_date']);
    expect(server.accepts['/updates/latest.json']).toBe('application/json');
    // Asked by a short-lived helper: the resident never maps libcurl or its TLS, which would stay once loaded.
    expect(readFileSync(`/proc/${program.process.pid}/maps`, 'utf8')).not.toMatch(/\/(libcurl|libssl|libgnutls|libnghttp2)\.so/);

    const refused: [Offer, string, string][] = [
      ['tampered', 'Install', "the package's signature does not verify"],
      ['other key', 'Install', 'the package was signed with another key'],
      ['trusted comment', 'Install', "the signature's trusted comment does not verify"],
      ['missing', 'Install', 'Download request failed with status: 404'],
      ['server down', 'Network', `https://127.0.0.1:${server.port}/updates/latest.json: `],
    ];
    for (const [offer, kind, message] of refused) {
      server.offer = offer;
      const failure = (await program.invokeFailure('install_update')) as { kind: string; message: string };
      expect(failure.kind, offer).toBe(kind);
      expect(failure.message.startsWith(message), `${offer}: ${failure.message}`).toBe(true);
      expect(listing(join(work, 'apps')), offer).toEqual(before);
      expect(program.process.exitCode, offer).toBeNull();
    }
    expect(server.accepts[`/dl/${server.packageName}`]).toBe('application/octet-stream');
    const down = (await program.invokeFailure('check_for_updates')) as { kind: string };
    expect(down.kind).toBe('UpdateCheck');
    expect(await waitFor(() => program.output.includes('update check failed: https://127.0.0.1:'))).toBe(true);

    // Due every minute, so that the new version has a glow to dismiss with its chord.
    await program.invoke('create_reminder', {
      new: { name: 'After the update', cron_expr: '* * * * *', timeout_seconds: null, glow_style: { edges: ['left'], size_px: 120, color: '#FF0000', opacity: 1, fade_in_ms: 0 } },
    });
    server.offer = 'signed';
    void program.invoke('install_update').catch(() => {}); // it does not answer: the process ends
    expect(await program.exit).toBe(0);
    expect(readdirSync(app)).toContain('tirvel.desktop');
    expect(readdirSync(join(work, 'apps'))).toEqual(['Tirvel']);
    expect(await waitFor(() => processesOf(join(app, 'tirvel')).length === 1)).toBe(true);
    successor = processesOf(join(app, 'tirvel'))[0];
    expect(readFileSync(`/proc/${successor}/cmdline`, 'utf8').split('\0')).toContain('--minimized');
    // The new version is up (it writes to the same output) and holds the single instance: a further launch hands over.
    const afterUpdate = () => program.output.slice(program.output.indexOf('updated to version 26.6.0'));
    expect(await waitFor(() => afterUpdate().includes('registered dismiss shortcut'), 30_000)).toBe(true);
    expect(afterUpdate()).not.toContain('shortcut register failed');
    // The new version's chord works: a real key press ends the glow it shows.
    const firing = () => Number(program.sql('SELECT ifnull(MAX(id), 0) FROM firings'));
    const last = firing();
    expect(await waitFor(() => firing() > last, 75_000)).toBe(true);
    expect(await waitFor(() => afterUpdate().includes(`overlay: spawned [overlay-${firing()}-`))).toBe(true);
    xdotool('key', 'ctrl+shift+d');
    expect(await waitFor(() => program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing()}`) === 'shortcut')).toBe(true);
    const another = await Program.launch({ binary: join(app, 'tirvel'), args: ['--minimized'], home: program.home, env: server.env() });
    expect(await another.exit).toBe(0);
  } finally {
    await program.stop({ keepHome: true });
    if (successor) {
      process.kill(successor, 'SIGTERM');
      await waitFor(() => processesOf(join(app, 'tirvel')).length === 0, 10_000);
    }
    server.close();
    rmSync(program.home, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  }
});
