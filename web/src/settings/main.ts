// The settings page: the shared stylesheet, the theme, and the page itself.
import { mount } from 'svelte';
import { invoke, listen } from '../lib/ipc';
import SettingsPage from './SettingsPage.svelte';
import { theme } from './stores/theme';
import './styles.css';

const target = document.getElementById('app')!;
target.replaceChildren();
mount(SettingsPage, { target });
void theme.init();

// For the end-to-end tests, which drive the program through the same calls as the page.
Object.assign(window, { tirvel: { invoke, listen } });
