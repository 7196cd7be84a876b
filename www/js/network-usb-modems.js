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
/* The most providers the router keeps. */
var MAX_PROVIDERS = 10;

/* --- Texts ---------------------------------------------------------------
 * The script's own texts come from the catalogs too: the build writes
 * js/texts/TAG.js (TAG as in <html lang>) with SCRIPT_TEXTS, the
 * translations of the English texts passed to tr() below. A text the
 * table lacks, or a table that does not load, shows in English.
 */
var SCRIPT_TEXTS = null;

function tr(msgid)
{
	return SCRIPT_TEXTS && SCRIPT_TEXTS[msgid] || msgid;
}

/* The page is set up once both the document and the table are there. */
var setup_waits = 2;

function setup_step()
{
	if (--setup_waits == 0)
		setup_page();
}

(function () {
	var tag = (document.documentElement.lang || 'en').replace(/[^A-Za-z0-9-]/g, '');
	var table = document.createElement('script');
	table.src = '/js/texts/' + (tag || 'en') + '.js';
	table.onload = table.onerror = setup_step;
	document.head.appendChild(table);
})();

function stored_modems()
{
	return typeof modems == 'undefined' ? [] : modems;
}

function $(id)
{
	return document.getElementById(id);
}

/* --- The editor's contents ---------------------------------------------- */

/* What the editor holds for a new provider; the first one starts active,
 * as the program's own editor does. */
function empty_entry()
{
	return {
		provider_3G: '', active_provider: !stored_modems().length, usb_protocol: 'PPPoE',
		pppoe_user: '', pppoe_psw_encrypted: '', pppoe_psw_encrypted_changed: 'true',
		pppoe_sname: '', pppoe_mtu: '', additional_params: '', called_number: '',
		web_from_usb: false, telnet_from_usb: false, ftp_from_usb: false, ssh_from_usb: false
	};
}

/* The provider the editor's number names, or the empty entry. */
function editor_entry()
{
	var num = $('usb_modem_num');
	var m = num && num.value !== '' ? stored_modems()[num.value] : null;
	return m || empty_entry();
}

/* The entry the editor's values count as unchanged against. */
var editor_base = null;
/* The control that opened the editor, which gets the focus back. */
var editor_opener = null;

function editor_values()
{
	var out = {}, i, el;
	for (i = 0; i < MODEM_TEXTS.length; i++) {
		el = $(MODEM_TEXTS[i]);
		out[MODEM_TEXTS[i]] = el ? el.value : '';
	}
	for (i = 0; i < MODEM_FLAGS.length; i++) {
		el = $(MODEM_FLAGS[i]);
		out[MODEM_FLAGS[i]] = !!el && el.checked;
	}
	el = $('usb_protocol');
	out.usb_protocol = el ? el.value : '';
	el = $('pppoe_psw_encrypted');
	out.pppoe_psw_encrypted = el ? el.value : '';
	el = el ? passwd_changed_input(el) : null;
	out.pppoe_psw_encrypted_changed = el ? el.value : '';
	return out;
}

function editor_shown()
{
	var box = $('settings');
	return !!box && box.style.display != 'none';
}

/* Whether the open editor holds what its entry does not. A password counts
 * as changed once it is marked so, and then by what it holds. */
function editor_dirty()
{
	if (!editor_shown() || !editor_base)
		return false;
	var v = editor_values(), b = editor_base, i, key;
	for (i = 0; i < MODEM_TEXTS.length; i++) {
		key = MODEM_TEXTS[i];
		if (v[key] !== b[key])
			return true;
	}
	for (i = 0; i < MODEM_FLAGS.length; i++) {
		key = MODEM_FLAGS[i];
		if (v[key] !== !!b[key])
			return true;
	}
	var changed = v.pppoe_psw_encrypted_changed !== '', was = b.pppoe_psw_encrypted_changed !== '';
	return v.usb_protocol !== b.usb_protocol || changed !== was ||
		(changed && v.pppoe_psw_encrypted !== b.pppoe_psw_encrypted);
}

/* True when nothing would be lost, or the administrator lets it go. */
function may_discard()
{
	return !editor_dirty() || confirm(tr('Discard the changes in the editor that were not saved?'));
}

function fill_editor(m, caption)
{
	var i, el;
	for (i = 0; i < MODEM_TEXTS.length; i++)
		set_value(MODEM_TEXTS[i], m[MODEM_TEXTS[i]]);
	for (i = 0; i < MODEM_FLAGS.length; i++) {
		el = $(MODEM_FLAGS[i]);
		if (el)
			el.checked = !!m[MODEM_FLAGS[i]];
	}
	el = $('usb_protocol');
	if (el)
		el.value = m.usb_protocol;
	el = $('pppoe_psw_encrypted');
	if (el)
		passwd_reset(el, m.pppoe_psw_encrypted, m.pppoe_psw_encrypted_changed);
	set_caption(caption);
	editor_base = m;
	left_fields = [];
	unmark_all();
	passwd_none_reset();
}

function set_caption(caption)
{
	var el = $('settings_caption');
	if (el)
		el.textContent = caption;
}

function open_editor()
{
	var box = $('settings');
	set_visible('settings', true);
	usb_protocol_change();
	if (box && box.scrollIntoView)
		box.scrollIntoView({ block: 'nearest' });
	var first = $('provider_3G');
	if (first)
		first.focus();
}

function new_provider()
{
	fill_editor(empty_entry(), ADD_NEW_PROVIDER);
	set_value('usb_modem_num', '');
	open_editor();
}

function add_modem()
{
	if (submit_locked() || !may_discard())
		return;
	editor_opener = add_button();
	new_provider();
}

function edit_modem(num)
{
	var m = stored_modems()[num];
	if (!m || !may_discard())
		return;
	editor_opener = row_button('edit_modem', num);
	fill_editor(m, EDIT_PROVIDER + ' ' + m.provider_3G);
	set_value('usb_modem_num', String(num));
	open_editor();
}

function delete_modem(num)
{
	var m = stored_modems()[num];
	var del = $('del');
	if (submit_locked() || !m || !del)
		return;
	var question = CONFIRM_DELETE + ' ' + m.provider_3G + '?';
	if (m.active_provider)
		question += '\n' + tr('This is the active provider: afterwards no provider is active.');
	if (editor_dirty())
		question += '\n' + tr('The changes in the editor that were not saved are lost too.');
	if (!confirm(question))
		return;
	del.value = String(num);
	set_shown_provider(del.form, m.provider_3G);
	lock_submits(del.form);
	del.form.submit();
}

function usb_protocol_change()
{
	var sel = $('usb_protocol');
	var pppoe = !!sel && sel.value == 'PPPoE';
	for (var i = 0; i < PPPOE_ROWS.length; i++)
		set_visible(PPPOE_ROWS[i], pppoe);
	if (!pppoe)
		for (var id in PPPOE_CHECKS)
			unmark_field(id);
}

function cancel()
{
	if (submit_locked() || !may_discard())
		return;
	/* With no provider stored the editor is all the page offers: start over
	 * instead of leaving an empty page. */
	if (!stored_modems().length) {
		new_provider();
		return;
	}
	set_visible('settings', false);
	set_value('usb_modem_num', '');
	unmark_all();
	var back = editor_opener;
	if (back && document.contains(back))
		back.focus();
}

function add_button()
{
	return document.querySelector('input[type=button][onclick="add_modem()"]');
}

function row_button(action, num)
{
	return document.querySelector('img[onclick="' + action + '(' + num + ')"]');
}

/* --- Checks before sending -----------------------------------------------
 * The program's own rules, with its messages: it stays the judge, and the
 * page refuses exactly what it would, so that a fault shows at its field
 * before anything is sent. Lengths count code points, as the program does.
 */
var PROTOCOLS = ['PPPoE', 'DHCP'];

function code_points(text)
{
	return Array.from(text).length;
}

function has_control(text)
{
	return /[\u0000-\u001f\u007f]/.test(text);
}

/* The toolkit's text check: one reason at most, or ''. */
function string_reason(text, max, required)
{
	if (required && text === '')
		return tr('is required');
	if (has_control(text))
		return tr('contains a control character (such as a tab or line break), which is not allowed');
	if (max !== undefined && code_points(text) > max)
		return tr('must be at most') + ' ' + max + ' ' + tr('characters long');
	return '';
}

/* Accepted is exactly the decimal text the program writes for a number
 * from lo to hi: no sign but a minus, no leading zero, no blank. */
function int_reason(text, lo, hi)
{
	var m = /^(-?)(\d{1,10})$/.exec(text);
	var n = m ? Number(text) : NaN;
	if (m && !(m[2].charAt(0) == '0' && (m[2].length > 1 || m[1])) && n >= lo && n <= hi)
		return '';
	if (lo > hi)
		return tr('is not accepted: no number is allowed here');
	return tr('must be a whole number from') + ' ' + lo + ' ' + tr('to') + ' ' + hi;
}

/* The service name is read by the dialler as one word: no space or line
 * break, no control character but the tab. */
function service_name_reasons(text)
{
	var out = [];
	if (/[ \r\n]/.test(text))
		out.push(tr('Invalid spaces'));
	if (text.indexOf('\u0000') >= 0)
		out.push(tr('contains a NUL character, which is not allowed'));
	if (/[\u0001-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/.test(text))
		out.push(tr('contains a control character, which is not allowed'));
	return out;
}

function dial_reason(text)
{
	var dial = text.charAt(0) == '+' ? text.slice(1) : text;
	if (/^[0-9*#,]{1,32}$/.test(dial))
		return '';
	return tr('must be a number to dial: 1 to 32 digits or the signs') + ' * # , ' +
		tr('with an optional leading +');
}

function name_taken(v)
{
	var list = stored_modems();
	for (var n = 0; n < list.length && n < MAX_PROVIDERS; n++)
		if (String(n) !== v.usb_modem_num && list[n].provider_3G === v.provider_3G)
			return true;
	return false;
}

/* The checks that run for PPPoE only, by field. */
var PPPOE_CHECKS = {
	pppoe_user: function (v) { return [string_reason(v.pppoe_user)]; },
	pppoe_psw_encrypted: function (v) {
		return v.pppoe_psw_encrypted_changed === '' ? [] : [string_reason(v.pppoe_psw_encrypted)];
	},
	pppoe_sname: function (v) { return service_name_reasons(v.pppoe_sname); },
	pppoe_mtu: function (v) { return [int_reason(v.pppoe_mtu, 68, 1500)]; },
	additional_params: function (v) { return [string_reason(v.additional_params, 3000)]; },
	called_number: function (v) { return [dial_reason(v.called_number)]; }
};

var CHECKS = {
	usb_modem_num: function (v) {
		return v.usb_modem_num === '' ? [] :
			[int_reason(v.usb_modem_num, 0, stored_modems().length - 1)];
	},
	usb_protocol: function (v) {
		return PROTOCOLS.indexOf(v.usb_protocol) >= 0 ? [] :
			[tr('must be one of') + ' ' + PROTOCOLS.join(', ')];
	},
	provider_3G: function (v) {
		var out = [string_reason(v.provider_3G, 50, true)];
		if (v.provider_3G !== '' && name_taken(v))
			out.push(tr('This name already exists'));
		return out;
	}
};

/* {field id: [reason...]} of what the program would refuse in v, the
 * editor's values and number. */
function provider_faults(v)
{
	var out = {}, id, reasons;
	var checks = [CHECKS];
	if (v.usb_protocol === 'PPPoE')
		checks.push(PPPOE_CHECKS);
	for (var i = 0; i < checks.length; i++)
		for (id in checks[i]) {
			reasons = checks[i][id](v).filter(function (r) { return r !== ''; });
			if (reasons.length)
				out[id] = reasons;
		}
	return out;
}

function editor_faults()
{
	var v = editor_values();
	var num = $('usb_modem_num');
	v.usb_modem_num = num ? num.value : '';
	return provider_faults(v);
}

/* --- Marks at the fields ------------------------------------------------ */

/* The editor's fields in page order; the number has no field of its own, so
 * its message stands above the Save button. */
var FIELD_ORDER = ['provider_3G', 'usb_protocol', 'pppoe_user', 'pppoe_psw_encrypted',
	'pppoe_sname', 'pppoe_mtu', 'additional_params', 'called_number', 'usb_modem_num'];
/* The labels under which the program names these fields, untranslated. */
var PROGRAM_LABELS = { pppoe_user: 'User Name', pppoe_psw_encrypted: 'Password',
	pppoe_sname: 'Service-Name', pppoe_mtu: 'MTU' };

function field_label(id)
{
	var el = $(id);
	var by = el ? (el.getAttribute('aria-labelledby') || '').split(' ')[0] : '';
	var label = by ? $(by) : null;
	return label ? label.textContent : '';
}

function add_token(el, attr, token)
{
	var list = (el.getAttribute(attr) || '').split(' ').filter(Boolean);
	if (list.indexOf(token) < 0)
		list.push(token);
	el.setAttribute(attr, list.join(' '));
}

function remove_token(el, attr, token)
{
	var list = (el.getAttribute(attr) || '').split(' ').filter(function (t) {
		return t && t != token;
	});
	if (list.length)
		el.setAttribute(attr, list.join(' '));
	else
		el.removeAttribute(attr);
}

/* Where the number's message goes: before the Save button's block. */
function number_anchor()
{
	var save = document.querySelector('#settings .page-save');
	if (!save)
		return null;
	var box = $('msg_usb_modem_num');
	if (!box) {
		box = document.createElement('div');
		box.id = 'msg_usb_modem_num';
		box.className = 'field-message';
		box.tabIndex = -1;
		save.parentNode.insertBefore(box, save);
	}
	return box;
}

/* Shows lines (each "LABEL: REASON") beside the field and ties them to it. */
function mark_field(id, lines)
{
	if (id == 'usb_modem_num') {
		var box = number_anchor();
		if (box)
			box.textContent = lines.join('\n');
		return box;
	}
	var el = $(id);
	if (!el)
		return null;
	var msg = $('msg_' + id);
	if (!msg) {
		msg = document.createElement('div');
		msg.id = 'msg_' + id;
		msg.className = 'field-message';
		el.parentNode.appendChild(msg);
	}
	msg.textContent = lines.join('\n');
	el.setAttribute('aria-invalid', 'true');
	add_token(el, 'aria-describedby', msg.id);
	return el;
}

function unmark_field(id)
{
	var el = $(id), msg = $('msg_' + id);
	if (msg)
		msg.parentNode.removeChild(msg);
	if (el) {
		el.removeAttribute('aria-invalid');
		remove_token(el, 'aria-describedby', 'msg_' + id);
	}
}

function unmark_all()
{
	for (var i = 0; i < FIELD_ORDER.length; i++)
		unmark_field(FIELD_ORDER[i]);
}

function reason_lines(id, reasons)
{
	var label = field_label(id) || tr('Modem ID');
	return reasons.map(function (r) { return label + ': ' + r; });
}

/* Marks every fault; the first faulty field gets the focus. True when
 * there is none. */
function check_editor()
{
	var faults = editor_faults(), first = null;
	unmark_all();
	for (var i = 0; i < FIELD_ORDER.length; i++) {
		var id = FIELD_ORDER[i];
		if (!faults[id])
			continue;
		var el = mark_field(id, reason_lines(id, faults[id]));
		first = first || el;
	}
	if (first)
		focus_into_view(first);
	return !first;
}

/* One field, as it is left or corrected. */
function check_field(id, only_unmark)
{
	var reasons = editor_faults()[id];
	if (!reasons)
		unmark_field(id);
	else if (!only_unmark || $('msg_' + id))
		mark_field(id, reason_lines(id, reasons));
}

function focus_into_view(el)
{
	el.focus({ preventScroll: true });
	if (el.scrollIntoView)
		el.scrollIntoView({ block: 'center' });
}

/*
 * A field left by a click is checked once the click is over: a message
 * that appeared at mousedown would move the button under the pointer, and
 * the click (on Save, say) would miss it.
 */
var mouse_down = false, left_fields = [];

function field_left(id)
{
	if (!mouse_down) {
		check_field(id, false);
	} else if (left_fields.indexOf(id) < 0) {
		left_fields.push(id);
	}
}

function watch_fields()
{
	for (var i = 0; i < FIELD_ORDER.length; i++) {
		var el = $(FIELD_ORDER[i]);
		if (!el)
			continue;
		(function (id) {
			el.addEventListener('change', function () { field_left(id); });
			el.addEventListener('input', function () { check_field(id, true); });
		})(FIELD_ORDER[i]);
	}
	document.addEventListener('mousedown', function () { mouse_down = true; }, true);
	document.addEventListener('mouseup', function () {
		mouse_down = false;
		/* After the click that this mouseup ends. */
		setTimeout(function () {
			var ids = left_fields;
			left_fields = [];
			for (var j = 0; j < ids.length; j++)
				check_field(ids[j], false);
		}, 0);
	}, true);
}

/* --- The program's refusal, at its fields ------------------------------ */

/* The messages of the error block, one text per line. */
function block_messages(block)
{
	var out = [], text = '';
	for (var node = block.firstChild; node; node = node.nextSibling) {
		if (node.nodeName == 'BR') {
			out.push(text);
			text = '';
		} else {
			text += node.textContent;
		}
	}
	out.push(text);
	return out.filter(function (t) { return t.trim() !== ''; });
}

/* The field a message's label names, or null (the list, the request...). */
function message_field(label)
{
	for (var i = 0; i < FIELD_ORDER.length; i++) {
		var id = FIELD_ORDER[i];
		if (id != 'usb_modem_num' && $(id) && (field_label(id) === label || PROGRAM_LABELS[id] === label))
			return id;
	}
	return null;
}

/* Marks the fields of a refused change and puts the focus on the first, or
 * on the block when no message has a field. */
function mark_refusal(block)
{
	var lines = {}, messages = block_messages(block), i, id;
	for (i = 0; i < messages.length; i++) {
		var at = messages[i].indexOf(': ');
		id = at > 0 ? message_field(messages[i].slice(0, at)) : null;
		if (id)
			(lines[id] = lines[id] || []).push(field_label(id) + messages[i].slice(at));
	}
	var first = null;
	for (i = 0; i < FIELD_ORDER.length; i++) {
		id = FIELD_ORDER[i];
		if (lines[id] && mark_field(id, lines[id]) && !first)
			first = $(id);
	}
	if (first && editor_shown()) {
		focus_into_view(first);
	} else {
		block.tabIndex = -1;
		focus_into_view(block);
	}
}

/* --- Stale pages and double taps --------------------------------------- */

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
	var num = $('usb_modem_num');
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

/* Save and Enter: the checks first, then the provider meant, then the lock. */
function editor_submit(ev)
{
	if (submit_locked() || !check_editor()) {
		ev.preventDefault();
		return;
	}
	set_shown_provider(ev.target, editor_shown_provider());
	lock_submits(ev.target);
}

/* --- The password ------------------------------------------------------- */

/* While the field stands for a stored password, it says so, to the eye and
 * to a screen reader (which would read the mask as the password). */
function passwd_note_update()
{
	var el = $('pppoe_psw_encrypted'), note = $('pppoe_psw_encrypted_note');
	if (!el || !note)
		return;
	var changed = passwd_changed_input(el);
	var stored = passwd_has_stored(el) && !!changed && changed.value === '';
	note.style.display = stored ? '' : 'none';
	if (stored)
		add_token(el, 'aria-describedby', note.id);
	else
		remove_token(el, 'aria-describedby', note.id);
	var none = $('pppoe_psw_none');
	if (none)
		none.parentNode.style.display = editor_has_stored_password() ? '' : 'none';
}

function editor_has_stored_password()
{
	return !!editor_base && editor_base.pppoe_psw_encrypted_changed === '' &&
		editor_base.pppoe_psw_encrypted === PASSWD_MASK;
}

/* "No password": an empty password, marked as changed, which the program
 * stores as given. Unticked, the stored one is kept again. */
function passwd_none_change()
{
	var el = $('pppoe_psw_encrypted'), none = $('pppoe_psw_none');
	var changed = el ? passwd_changed_input(el) : null;
	if (!el || !changed)
		return;
	el.passwd_stored = !none.checked;
	el.value = none.checked ? '' : PASSWD_MASK;
	changed.value = none.checked ? '1' : '';
	passwd_note_update();
}

function passwd_none_reset()
{
	var none = $('pppoe_psw_none');
	if (none)
		none.checked = false;
	passwd_note_update();
}

function add_password_controls()
{
	var el = $('pppoe_psw_encrypted');
	var changed = el ? passwd_changed_input(el) : null;
	if (!changed)
		return;
	var note = document.createElement('div');
	note.id = 'pppoe_psw_encrypted_note';
	note.className = 'field-note';
	note.textContent = tr('A password is stored. Typing here replaces it.');
	var label = document.createElement('label');
	label.className = 'passwd-none';
	var none = document.createElement('input');
	none.type = 'checkbox';
	none.id = 'pppoe_psw_none';
	label.appendChild(none);
	label.appendChild(document.createTextNode(' ' + tr('No password')));
	changed.parentNode.insertBefore(label, changed.nextSibling);
	changed.parentNode.insertBefore(note, label);
	none.addEventListener('change', passwd_none_change);
	/* Typing a password undoes the choice. Focus and blur change the mask. */
	el.addEventListener('input', function () {
		if (el.value !== '' && none.checked) {
			none.checked = false;
			el.passwd_stored = editor_has_stored_password();
		}
		passwd_note_update();
	});
	el.addEventListener('focus', passwd_note_update);
	el.addEventListener('blur', passwd_note_update);
	passwd_note_update();
}

/* --- The page around the editor ---------------------------------------- */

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
 * apart, and a tap on a head ticks its box. */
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
		heads[i].addEventListener('click', function (box) {
			return function () { box.focus(); box.click(); };
		}(box));
	}
}

/* The program's labels are divs: a tap on one focuses its control and
 * ticks a checkbox, as a label element would. The access row's label
 * stands for four boxes and ticks none. */
function connect_labels()
{
	var labels = document.querySelectorAll('#settings .field > .label[id]');
	for (var i = 0; i < labels.length; i++) {
		var controls = labels[i].parentNode.querySelectorAll(
			'[aria-labelledby~="' + labels[i].id + '"]');
		if (!controls.length)
			continue;
		labels[i].addEventListener('click', function (control, only) {
			return function () {
				control.focus();
				if (only && control.type == 'checkbox')
					control.click();
			};
		}(controls[0], controls.length == 1));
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
		var el = $(id);
		if (!el)
			continue;
		for (var name in EDITOR_HINTS[id])
			el.setAttribute(name, EDITOR_HINTS[id][name]);
	}
}

/* The usual values, offered and not imposed. */
var SUGGESTIONS = {
	called_number: ['*99#', '*99***1#', '#777'],
	pppoe_mtu: ['1500', '1492']
};

function add_suggestions()
{
	for (var id in SUGGESTIONS) {
		var el = $(id);
		if (!el)
			continue;
		var list = document.createElement('datalist');
		list.id = id + '_suggestions';
		for (var i = 0; i < SUGGESTIONS[id].length; i++) {
			var option = document.createElement('option');
			option.value = SUGGESTIONS[id][i];
			list.appendChild(option);
		}
		el.parentNode.appendChild(list);
		el.setAttribute('list', list.id);
	}
}

/* Notes on what the list alone does not say: that no provider is active,
 * and, where the Add button is gone, why. */
function add_list_notes()
{
	var list = stored_modems(), table = document.querySelector('table.data');
	if (!table)
		return;
	var active = list.some(function (m) { return m.active_provider; });
	if (!active)
		table.parentNode.insertBefore(list_note('no_active_note',
			tr('No provider is active. To use one, edit it and tick “Active provider”.')), table);
	if (list.length >= MAX_PROVIDERS)
		table.parentNode.insertBefore(list_note('full_note',
			tr('Ten providers are the most the router keeps. To add another, delete one first.')),
			table.nextSibling);
}

function list_note(id, text)
{
	var p = document.createElement('p');
	p.id = id;
	p.className = 'list-note';
	p.textContent = text;
	return p;
}

/* After a change: the focus on the first faulty field, on the messages, or
 * on the heading that says it was saved, so that a screen reader says it. */
function settle_answer()
{
	var block = document.querySelector('h3.warning');
	var heading = document.querySelector('h2');
	if (block) {
		/* The caption follows the number the editor is aimed at now. */
		var num = $('usb_modem_num');
		var m = num && num.value !== '' ? stored_modems()[num.value] : null;
		set_caption(m ? EDIT_PROVIDER + ' ' + m.provider_3G : ADD_NEW_PROVIDER);
		mark_refusal(block);
	} else if (heading && document.title.indexOf(heading.textContent + ' - ') !== 0) {
		/* The heading carries a status: the change was saved. */
		heading.tabIndex = -1;
		heading.focus();
	}
}

function setup_page()
{
	var i, imgs = document.querySelectorAll('img.action');
	for (i = 0; i < imgs.length; i++)
		make_button(imgs[i]);
	label_access_boxes();
	connect_labels();
	add_editor_hints();
	add_suggestions();
	add_list_notes();

	/* After a refused save the editor shows the submitted values: the rows
	 * follow the submitted protocol, and an existing provider's stored
	 * password may still be kept by leaving the field empty. */
	usb_protocol_change();
	var num = $('usb_modem_num');
	var psw = $('pppoe_psw_encrypted');
	var m = num && num.value !== '' ? stored_modems()[num.value] : null;
	if (psw && m && m.pppoe_psw_encrypted_changed == '')
		psw.passwd_stored = true;
	/* What the editor holds counts as changed against the stored entry. */
	editor_base = editor_entry();
	editor_opener = m ? row_button('edit_modem', num.value) : add_button();
	add_password_controls();
	watch_fields();
	settle_answer();

	var box = $('settings');
	if (box)
		box.addEventListener('keydown', function (ev) {
			if (ev.key == 'Escape')
				cancel();
		});
	var form = box ? box.form || box.closest('form') : null;
	if (form)
		form.addEventListener('submit', editor_submit);
}

document.addEventListener('DOMContentLoaded', setup_step);

/* Leaving with typed work asks first; the page's own submits do not. */
window.addEventListener('beforeunload', function (ev) {
	if (!submitting && editor_dirty()) {
		ev.preventDefault();
		ev.returnValue = '';
	}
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
