/*
 * The provider editor of the USB modem page. The page defines the captions
 * ADD_NEW_PROVIDER, EDIT_PROVIDER and CONFIRM_DELETE and, when providers
 * are stored, the array `modems` (index = provider number).
 */

var MODEM_TEXTS = ['provider_3G', 'pppoe_user', 'pppoe_sname', 'pppoe_mtu',
	'additional_params', 'called_number'];
var MODEM_FLAGS = ['active_provider', 'web_from_usb', 'telnet_from_usb',
	'ftp_from_usb', 'ssh_from_usb'];
/* Rows that only mean something for PPPoE. */
var PPPOE_ROWS = ['field_pppoe_user', 'field_pppoe_psw_encrypted', 'field_pppoe_sname',
	'field_pppoe_mtu', 'field_additional_params', 'field_called_number'];

function stored_modems()
{
	return typeof modems == 'undefined' ? [] : modems;
}

function fill_editor(m, caption)
{
	var i, el;
	for (i = 0; i < MODEM_TEXTS.length; i++)
		set_value(MODEM_TEXTS[i], m[MODEM_TEXTS[i]]);
	for (i = 0; i < MODEM_FLAGS.length; i++) {
		el = document.getElementById(MODEM_FLAGS[i]);
		if (el)
			el.checked = !!m[MODEM_FLAGS[i]];
	}
	el = document.getElementById('usb_protocol');
	if (el)
		el.value = m.usb_protocol;
	el = document.getElementById('pppoe_psw_encrypted');
	if (el)
		passwd_reset(el, m.pppoe_psw_encrypted, m.pppoe_psw_encrypted_changed);
	el = document.getElementById('settings_caption');
	if (el)
		el.textContent = caption;
}

function open_editor()
{
	var box = document.getElementById('settings');
	set_visible('settings', true);
	usb_protocol_change();
	if (box && box.scrollIntoView)
		box.scrollIntoView({ block: 'nearest' });
	var first = document.getElementById('provider_3G');
	if (first)
		first.focus();
}

function add_modem()
{
	if (submit_locked())
		return;
	/* A new provider has no password to keep: what is typed is saved. */
	fill_editor({
		provider_3G: '', active_provider: false, usb_protocol: 'PPPoE',
		pppoe_user: '', pppoe_psw_encrypted: '', pppoe_psw_encrypted_changed: 'true',
		pppoe_sname: '', pppoe_mtu: '', additional_params: '', called_number: '',
		web_from_usb: false, telnet_from_usb: false, ftp_from_usb: false, ssh_from_usb: false
	}, ADD_NEW_PROVIDER);
	set_value('usb_modem_num', '');
	open_editor();
}

function edit_modem(num)
{
	var m = stored_modems()[num];
	if (!m)
		return;
	fill_editor(m, EDIT_PROVIDER + ' ' + m.provider_3G);
	set_value('usb_modem_num', String(num));
	open_editor();
}

function delete_modem(num)
{
	var m = stored_modems()[num];
	var del = document.getElementById('del');
	if (submit_locked() || !m || !del || !confirm(CONFIRM_DELETE + ' ' + m.provider_3G + '?'))
		return;
	del.value = String(num);
	set_shown_provider(del.form, m.provider_3G);
	lock_submits(del.form);
	del.form.submit();
}

/*
 * Providers are addressed by number, and numbers move when one is deleted:
 * with a change the page also sends the name it listed at that number, and
 * the program refuses the change when another provider has it by now. An
 * add sends none.
 */
function set_shown_provider(form, name)
{
	var el = form.elements.namedItem('shown_provider');
	if (name === null) {
		if (el)
			el.parentNode.removeChild(el);
		return;
	}
	if (!el) {
		el = document.createElement('input');
		el.type = 'hidden';
		el.name = 'shown_provider';
		form.appendChild(el);
	}
	el.value = name;
}

/* The name the list showed for the provider in the editor, or null. */
function editor_shown_provider()
{
	var num = document.getElementById('usb_modem_num');
	var m = num && num.value !== '' ? stored_modems()[num.value] : null;
	return m ? m.provider_3G : null;
}

/*
 * One change at a time: a second tap on a slow router would otherwise send
 * a second delete or add. No control is disabled, as a disabled one is not
 * submitted; buttons only say that they do nothing now.
 */
var submitting = false;

function submit_locked()
{
	return submitting;
}

function lock_targets()
{
	return document.querySelectorAll('button, input[type=button], input[type=submit], ' +
		'img.action[onclick^="delete_modem"]');
}

function lock_submits(form)
{
	submitting = true;
	var i, els = lock_targets();
	for (i = 0; i < els.length; i++)
		els[i].setAttribute('aria-disabled', 'true');
	if (form)
		form.setAttribute('aria-busy', 'true');
}

function unlock_submits()
{
	submitting = false;
	var i, els = lock_targets();
	for (i = 0; i < els.length; i++)
		els[i].removeAttribute('aria-disabled');
	for (i = 0; i < document.forms.length; i++)
		document.forms[i].removeAttribute('aria-busy');
}

function editor_submit(ev)
{
	if (submit_locked()) {
		ev.preventDefault();
		return;
	}
	set_shown_provider(ev.target, editor_shown_provider());
	lock_submits(ev.target);
}

function usb_protocol_change()
{
	var sel = document.getElementById('usb_protocol');
	var pppoe = !!sel && sel.value == 'PPPoE';
	for (var i = 0; i < PPPOE_ROWS.length; i++)
		set_visible(PPPOE_ROWS[i], pppoe);
}

function cancel()
{
	if (submit_locked())
		return;
	/* With no provider stored the editor is all the page offers: start over
	 * instead of leaving an empty page. */
	if (!stored_modems().length) {
		add_modem();
		return;
	}
	set_visible('settings', false);
	set_value('usb_modem_num', '');
}

/* The row images act as buttons for the keyboard too, named with their
 * row's provider: every row has the same two titles. */
function make_button(el)
{
	var row = el.closest('tr');
	var name = row ? row.querySelector('span') : null;
	el.tabIndex = 0;
	el.setAttribute('role', 'button');
	if (el.title)
		el.setAttribute('aria-label', el.title + (name ? ': ' + name.textContent : ''));
	el.addEventListener('keydown', function (ev) {
		if (ev.key == 'Enter' || ev.key == ' ' || ev.key == 'Spacebar') {
			ev.preventDefault();
			el.click();
		}
	});
}

/* The four access boxes share one row label; their column heads tell them
 * apart. */
function label_access_boxes()
{
	var heads = document.querySelectorAll('th.access');
	var cells = document.querySelectorAll('td.access');
	for (var i = 0; i < cells.length && i < heads.length; i++) {
		var box = cells[i].querySelector('input');
		if (!box)
			continue;
		heads[i].id = heads[i].id || box.id + '_head';
		var by = box.getAttribute('aria-labelledby');
		box.setAttribute('aria-labelledby', (by ? by + ' ' : '') + heads[i].id);
	}
}

/* What a phone's keyboard and the browser's form filling should do with
 * each editor control: none of them holds the administrator's own name,
 * address or number, and none is prose to capitalise or spell-check. */
var EDITOR_HINTS = {
	provider_3G: { autocomplete: 'off' },
	pppoe_user: { autocomplete: 'off', autocapitalize: 'off', spellcheck: 'false' },
	pppoe_sname: { autocomplete: 'off', autocapitalize: 'off', spellcheck: 'false' },
	pppoe_mtu: { autocomplete: 'off', inputmode: 'numeric' },
	additional_params: { autocomplete: 'off', autocapitalize: 'off', spellcheck: 'false' },
	called_number: { autocomplete: 'off', inputmode: 'tel' }
};

function add_editor_hints()
{
	for (var id in EDITOR_HINTS) {
		var el = document.getElementById(id);
		if (!el)
			continue;
		for (var name in EDITOR_HINTS[id])
			el.setAttribute(name, EDITOR_HINTS[id][name]);
	}
}

document.addEventListener('DOMContentLoaded', function () {
	var i, imgs = document.querySelectorAll('img.action');
	for (i = 0; i < imgs.length; i++)
		make_button(imgs[i]);
	label_access_boxes();
	add_editor_hints();

	/* After a refused save the editor shows the submitted values: the rows
	 * follow the submitted protocol, and an existing provider's stored
	 * password may still be kept by leaving the field empty. */
	usb_protocol_change();
	var num = document.getElementById('usb_modem_num');
	var psw = document.getElementById('pppoe_psw_encrypted');
	var m = num && num.value !== '' ? stored_modems()[num.value] : null;
	if (psw && m && m.pppoe_psw_encrypted_changed == '')
		psw.passwd_stored = true;

	var box = document.getElementById('settings');
	if (box)
		box.addEventListener('keydown', function (ev) {
			if (ev.key == 'Escape')
				cancel();
		});
	var form = box ? box.form || box.closest('form') : null;
	if (form)
		form.addEventListener('submit', editor_submit);
});

/* A reload or Back then shows the list afresh instead of sending the last
 * change again. */
if (window.history && history.replaceState)
	history.replaceState(null, '', location.href);

/* The lock ends when the page is shown again (Back to a kept page) or when
 * its submission stops without a new page (Stop, a dropped connection). */
window.addEventListener('pageshow', unlock_submits);
if (window.navigation && navigation.addEventListener)
	navigation.addEventListener('navigateerror', unlock_submits);
