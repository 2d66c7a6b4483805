// The name the recorder will give the next file, shown as the user types the
// template: the same tokens, in the same order, with the same night-programme
// rule (before 05:00 the date is the previous day's).

const WEEKDAY_KANJI = ['日', '月', '火', '水', '木', '金', '土'];

function replaceAll(text, token, value) { return text.split(token).join(value); }

export function fileName({ template, name, nightProgramme, at }) {
    let date = at;
    if (nightProgramme && at.getHours() < 5)
        date = new Date(at.getFullYear(), at.getMonth(), at.getDate() - 1);
    let result = replaceAll(template, '%file%', name);
    result = replaceAll(result, 'yyyy', String(date.getFullYear()).padStart(4, '0'));
    result = replaceAll(result, 'mm', String(date.getMonth() + 1).padStart(2, '0'));
    result = replaceAll(result, 'dd', String(date.getDate()).padStart(2, '0'));
    result = replaceAll(result, 'ww', WEEKDAY_KANJI[date.getDay()]);
    return `${result}.mp3`;
}

export function filePath(saveLocation, name) {
    if (!saveLocation) return name;
    return saveLocation.endsWith('/') ? saveLocation + name : `${saveLocation}/${name}`;
}
