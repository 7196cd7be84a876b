/* Common functions of the administration pages. */

/* The pages' markup declares no viewport, and without one a phone lays a
 * page out 980 px wide whatever the styles say. This runs from the head,
 * before the body is laid out. */
(function () {
	if (document.querySelector('meta[name=viewport]'))
		return;
	var meta = document.createElement('meta');
	meta.name = 'viewport';
	meta.content = 'width=device-width, initial-scale=1';
	document.head.appendChild(meta);
})();

/* What a password control shows in place of a stored password. */
var PASSWD_MASK = '******';

function set_value(id, value)
{
	var el = document.getElementById(id);
	if (el)
		el.value = value;
}

function set_visible(id, visible)
{
	var el = document.getElementById(id);
	if (el)
		el.style.display = visible ? '' : 'none';
}

/*
 * The password control: a password input followed by its hidden
 * NAME_changed input, which the input's own oninput sets to '1'. An empty
 * "changed" means "keep the stored password", and the input then shows the
 * mask. `passwd_stored` on the input says whether a stored password exists
 * for the mask to stand for.
 */
function passwd_changed_input(el)
{
	var next = el.nextElementSibling;
	return next && next.type == 'hidden' ? next : null;
}

function passwd_has_stored(el)
{
	if (el.passwd_stored === undefined) {
		var changed = passwd_changed_input(el);
		el.passwd_stored = !!changed && changed.value == '' && el.value == PASSWD_MASK;
	}
	return el.passwd_stored;
}

/* Puts a value into the control as the page would have written it. */
function passwd_reset(el, value, changed)
{
	var hidden = passwd_changed_input(el);
	el.value = value;
	if (hidden)
		hidden.value = changed;
	el.passwd_stored = changed == '' && value == PASSWD_MASK;
}

/* Typing replaces the mask rather than appending to it. */
function passwd_focus(el)
{
	var changed = passwd_changed_input(el);
	if (passwd_has_stored(el) && changed && changed.value == '' && el.value == PASSWD_MASK)
		el.value = '';
}

/* Left empty, a control with a stored password keeps it: the mask comes
 * back and the password counts as untouched. Anything typed stays. */
function passwd_blur(el)
{
	if (!el)
		return;
	var changed = passwd_changed_input(el);
	if (el.value == '' && passwd_has_stored(el)) {
		el.value = PASSWD_MASK;
		if (changed)
			changed.value = '';
	}
}

function passwd_attach(el)
{
	if (el.passwd_attached)
		return;
	el.passwd_attached = true;
	el.addEventListener('focus', function () { passwd_focus(el); });
	el.addEventListener('blur', function () { passwd_blur(el); });
}

/* The frame's header band and content area, as landmarks that screen
 * readers can jump to; the markup has none. */
function mark_landmarks()
{
	var roles = { header: 'banner', content: 'main' };
	for (var id in roles) {
		var el = document.getElementById(id);
		if (el && !el.hasAttribute('role'))
			el.setAttribute('role', roles[id]);
	}
}

document.addEventListener('DOMContentLoaded', function () {
	mark_landmarks();
	var inputs = document.querySelectorAll('input[type=password]');
	for (var i = 0; i < inputs.length; i++)
		passwd_attach(inputs[i]);
});
