import { expect, test } from './support/test';
import { execFileSync, type ChildProcess } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { recordFiring } from './support/fixtures';
import { Program, binary, firstLine, freshHome, pixel, screenshot, sessionBus, waitFor, xdotool } from './support/program';

type Rgb = [number, number, number];
const isYellow = ([r, g, b]: Rgb) => r > 150 && g > 150 && b < 90;

test('a glow with a sound and a notification: the page plays the chime, the notification carries the name and goes with the glow, not before; quiet keeps both back', async () => {
  // A session bus of the test's own, with a stand-in notification service that closes each notification at once,
  // as a user clicking it away would.
  const [bus, address] = await sessionBus();
  const program = await Program.launch({ args: ['--minimized'], env: { DBUS_SESSION_BUS_ADDRESS: address } });
  let service: ChildProcess | undefined;
  let said = '';
  try {
    [service] = await firstLine(join(dirname(binary), 'tirvel_e2e_notifications'), ['--close-at-once'], {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: address,
    });
    service.stdout!.on('data', (d) => (said += d));
    expect(await waitFor(() => program.output.includes('registered dismiss shortcut'), 30_000)).toBe(true);

    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    program.sql(`UPDATE reminders SET name = 'Tea', play_sound = 1, send_notification = 1 WHERE id = ${reminder}`);
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isYellow(pixel(screenshot('extras-glow'), 2, 450)))).toBe(true);
    expect(await waitFor(() => said.includes('Notify 1 Tea\n') && said.includes('Closed 1\n'))).toBe(true);

    // The chime, played by the glow's page once it is on screen (this machine has no sound card: Chromium plays
    // it into its stand-in output, to the end).
    const [page] = await program.overlays();
    await page.waitForFunction(() => document.querySelector<HTMLElement>('.root')?.dataset.sound === 'played', undefined, {
      polling: 100,
      timeout: 30_000,
    });

    // Closing the notification left the glow: it ends by the chord, and only then is the notification withdrawn.
    expect(program.sql(`SELECT dismissed_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');
    expect(said).not.toContain('CloseNotification');
    xdotool('key', 'ctrl+shift+d');
    expect(await waitFor(() => program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'shortcut')).toBe(true);
    expect(await waitFor(() => said.includes('CloseNotification 1\n'))).toBe(true);
    // Its page gone (or blank again), so that the next one read is the next glow's.
    expect(await waitFor(async () => (await program.overlays()).length === 0)).toBe(true);

    // Quiet for an hour (as the tray sets it): the next glow comes alone.
    const hour = new Date(Date.now() + 3_600_000).toISOString().replace(/\.\d+Z$/, 'Z');
    await program.invoke('set_setting', { key: 'quiet_until', value: hour });
    const [quiet, quietReminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    program.sql(`UPDATE reminders SET play_sound = 1, send_notification = 1 WHERE id = ${quietReminder}`);
    await program.invoke('e2e_spawn_for_firing', { firing: quiet, reminder: quietReminder });
    expect(await waitFor(() => program.output.includes(`overlay: quiet: firing ${quiet} glows without sound or notification`))).toBe(true);
    expect(await waitFor(() => isYellow(pixel(screenshot('extras-quiet'), 2, 450)))).toBe(true);
    const quietPage = await program.page('tirvel://app/overlay/'); // its address says its glow once the page has it
    await quietPage.waitForFunction(() => document.querySelector('.root')?.classList.contains('mounted'), undefined, { polling: 100 });
    expect(await quietPage.evaluate(() => document.querySelector<HTMLElement>('.root')!.dataset.sound ?? 'none')).toBe('none');
    expect(said.match(/Notify /g)).toHaveLength(1);
  } finally {
    await program.stop();
    service?.kill();
    bus.kill();
  }
});

test('a notification carries the program\'s icon: by its theme name where a theme has it installed, else as the image itself', async () => {
  // The data folders the icon themes are looked up in: none with the icon (a build, a portable folder), and one where
  // it is installed as `make install` puts it.
  const installed = join(freshHome(), 'share');
  mkdirSync(join(installed, 'icons/hicolor/256x256/apps'), { recursive: true });
  copyFileSync(join(import.meta.dirname, '../../packaging/tirvel-256.png'), join(installed, 'icons/hicolor/256x256/apps/tirvel.png'));
  const cases = [
    { name: 'not-installed', dataDirs: join(freshHome(), 'share'), icon: /^Icon 1 - 64x64$/m },
    { name: 'installed', dataDirs: installed, icon: /^Icon 1 tirvel -$/m },
  ];
  for (const c of cases) {
    const [bus, address] = await sessionBus();
    const images = freshHome();
    let service: ChildProcess | undefined;
    let said = '';
    const program = await Program.launch({ args: ['--minimized'], env: { DBUS_SESSION_BUS_ADDRESS: address, XDG_DATA_DIRS: c.dataDirs } });
    try {
      [service] = await firstLine(join(dirname(binary), 'tirvel_e2e_notifications'), ['--images', images], { ...process.env, DBUS_SESSION_BUS_ADDRESS: address });
      service.stdout!.on('data', (d) => (said += d));
      await program.settings();
      const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
      program.sql(`UPDATE reminders SET name = 'Tea', send_notification = 1 WHERE id = ${reminder}`);
      await program.invoke('e2e_spawn_for_firing', { firing, reminder });
      expect(await waitFor(() => said.includes('Notify 1 Tea\n') && /^Icon 1 /m.test(said))).toBe(true);
      expect(said).toMatch(c.icon);
      if (c.name === 'not-installed') {
        // The icon as the program draws it: a white bell on a dark tile.
        const image = join(images, '1.png');
        expect(pixel(image, 32, 30)).toEqual([255, 255, 255]);
        const [r, g, b] = pixel(image, 20, 48);
        expect(r + g + b).toBeLessThan(200);
      } else {
        expect(existsSync(join(images, '1.png'))).toBe(false);
      }
    } finally {
      await program.stop();
      service?.kill();
      bus.kill();
    }
  }
});

test('the desktop\'s Do Not Disturb holds glows until it ends: GNOME\'s banners switched off, KDE\'s notifications inhibited; the switch lets them through', async () => {
  test.setTimeout(90_000);
  const [bus, address] = await sessionBus();
  // GLib's key-file settings stand for GNOME's (banners off before the program starts: its first reading waits for
  // the answer, later ones come from the background); a stand-in notification service for KDE's, which is asked at
  // each glow and says it is inhibited while a file is there.
  const env = { DBUS_SESSION_BUS_ADDRESS: address, GSETTINGS_BACKEND: 'keyfile' };
  const home = freshHome();
  const banners = (value: string) =>
    execFileSync('gsettings', ['set', 'org.gnome.desktop.notifications', 'show-banners', value], {
      env: { ...process.env, ...env, XDG_CONFIG_HOME: join(home, 'config') },
    });
  banners('false');
  const program = await Program.launch({ env, home }); // the settings window open: the switch is clicked on it
  const inhibited = join(home, 'inhibited');
  let service: ChildProcess | undefined;
  const glow = async () => {
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    return [firing, reminder];
  };
  const heldThenShown = async ([firing, reminder]: number[], shot: string, end: () => void) => {
    const held = `overlay: holding firing ${firing} of reminder ${reminder} (Do Not Disturb)`;
    expect(await waitFor(() => program.output.includes(held))).toBe(true);
    expect(isYellow(pixel(screenshot(`${shot}-held`), 2, 450))).toBe(false);
    end();
    expect(await waitFor(() => isYellow(pixel(screenshot(`${shot}-shown`), 2, 450)))).toBe(true);
    expect(await program.invoke('dismiss_current')).toBe(firing);
    expect(await waitFor(() => !isYellow(pixel(screenshot(`${shot}-gone`), 2, 450)))).toBe(true);
  };
  try {
    [service] = await firstLine(join(dirname(binary), 'tirvel_e2e_notifications'), ['--inhibited-while', inhibited], {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: address,
    });
    const settings = await program.settings();
    await heldThenShown(await glow(), 'dnd-gnome', () => banners('true'));

    writeFileSync(inhibited, '');
    await heldThenShown(await glow(), 'dnd-kde', () => rmSync(inhibited));

    await settings.getByRole('checkbox', { name: "Hold glows while the desktop's Do Not Disturb is on" }).uncheck();
    expect(await waitFor(() => program.sql("SELECT value FROM settings WHERE key = 'hold_while_do_not_disturb'") === 'false')).toBe(true);
    writeFileSync(inhibited, '');
    const [through] = await glow();
    expect(await waitFor(() => isYellow(pixel(screenshot('dnd-switched-off'), 2, 450)))).toBe(true);
    expect(program.output).not.toContain(`holding firing ${through} `);
  } finally {
    await program.stop();
    service?.kill();
    bus.kill();
  }
});
