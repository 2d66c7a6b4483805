// Small helpers for building the page's elements without innerHTML, so that
// a name from the store is always text, never markup.

export const $ = (selector, root = document) => root.querySelector(selector);

// el('li', { class: 'x', dataset: { id: 1 } }, 'text', child…)
export function el(tag, attributes = {}, ...children) {
    const element = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
        if (value === undefined || value === null || value === false) continue;
        if (key === 'class') element.className = value;
        else if (key === 'dataset') Object.assign(element.dataset, value);
        else if (key.startsWith('on')) element.addEventListener(key.slice(2), value);
        else element.setAttribute(key, value === true ? '' : value);
    }
    for (const child of children.flat()) {
        if (child === null || child === undefined || child === false) continue;
        element.append(child instanceof Node ? child : String(child));
    }
    return element;
}

// <time datetime="…">text</time>
export function timeElement(date, text) {
    return el('time', { datetime: date.toISOString() }, text);
}
